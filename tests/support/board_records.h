// Caller records as a live board writes them to callers.tmp, each numbered within the board that
// wrote it and each of its six fields naming that number, so that the caller log can be audited:
// every record once, whole and in the order written. Shared by the board process the tests start
// (board_writer.cc) and the tests that read the log afterwards.
#pragma once

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::test {

inline constexpr std::size_t BOARD_RECORD_FIELDS = 6;

// The six items the merge copies out of record `number` of board `board` (a letter).
inline std::vector<std::string> boardRecordItems(char board, unsigned number) {
  static constexpr unsigned BAUD[] = {300, 1200, 2400, 9600, 14400, 28800, 33600};
  char name[32];
  std::snprintf(name, sizeof name, "Caller %c%06u", board, number);
  char time[8];
  std::snprintf(time, sizeof time, "%02u:%02u", number / 60 % 24, number % 60);
  return {
      name,
      "Town " + std::to_string(number) + ", VA",
      "12-" + std::string(number % 28 < 9 ? "0" : "") + std::to_string(number % 28 + 1) + "-2026",
      time,
      std::to_string(BAUD[number % std::size(BAUD)]),
      std::to_string(number)};
}

// The record's line as the board writes it: the name and the city (a comma inside) quoted, the
// rest bare, ended by CR LF.
inline std::string boardRecord(char board, unsigned number) {
  const std::vector<std::string> items = boardRecordItems(board, number);
  return '"' + items[0] + "\",\"" + items[1] + "\"," + items[2] + ',' + items[3] + ',' + items[4] +
         ',' + items[5] + "\r\n";
}

// Where a board that writes a record in two calls cuts it: inside the city's quotes.
inline std::size_t boardRecordCut(const std::string& record) {
  return record.find(", VA\"");
}

// What a caller log holds after its earlier text: the boards' records in the order they stand,
// the merges' trailers, and whatever is neither (a record torn apart, a stray line).
struct BoardLogAudit {
  std::map<char, std::vector<unsigned>> records;  // by board, the numbers in log order
  std::size_t trailers = 0;
  std::size_t torn = 0;
  std::vector<std::string> tornAt;  // the first few lines where a record was not whole
  bool endsInLineEnd = true;
};

inline BoardLogAudit auditBoardLog(std::string_view log) {
  static constexpr std::string_view TRAILER[] = {
      "**********************************", "Callers.tmp found, appended above",
      "**********************************",
      "____________________________________________________________"};
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = log.find("\r\n", at)) != std::string_view::npos; at = end + 2)
    lines.push_back(log.substr(at, end - at));
  BoardLogAudit audit;
  audit.endsInLineEnd = at == log.size();
  const auto isTrailerAt = [&](std::size_t line) {
    for (std::size_t i = 0; i < std::size(TRAILER); ++i) {
      if (line + i >= lines.size() || lines[line + i] != TRAILER[i]) return false;
    }
    return true;
  };
  const auto tornAt = [&](std::size_t line) {
    ++audit.torn;
    if (audit.tornAt.size() < 5)
      audit.tornAt.push_back("line " + std::to_string(line + 1) + ": " + std::string(lines[line]));
  };
  for (std::size_t line = 0; line < lines.size();) {
    if (isTrailerAt(line)) {
      ++audit.trailers;
      line += std::size(TRAILER);
      continue;
    }
    char board = 0;
    unsigned number = 0;
    char rest = 0;
    const std::string name(lines[line]);
    if (std::sscanf(name.c_str(), "Caller %c%u%c", &board, &number, &rest) != 2) {
      tornAt(line);
      ++line;
      continue;
    }
    const std::vector<std::string> items = boardRecordItems(board, number);
    bool whole = items[0] == name;
    for (std::size_t field = 1; whole && field < items.size(); ++field)
      whole = line + field < lines.size() && lines[line + field] == items[field];
    if (!whole) {
      tornAt(line);
      ++line;
      continue;
    }
    audit.records[board].push_back(number);
    line += items.size();
  }
  return audit;
}

// How the records of a board that wrote records 1 to `written` stand in the log.
struct BoardRecordCount {
  std::size_t once = 0;
  std::size_t lost = 0;
  std::size_t twice = 0;       // each copy beyond the first
  std::size_t outOfOrder = 0;  // a first copy that stands before one of a lower number
  std::size_t unknown = 0;     // a number the board never wrote
};

inline BoardRecordCount countBoardRecords(const BoardLogAudit& audit, char board,
                                          unsigned written) {
  BoardRecordCount count;
  std::vector<unsigned> copies(written + 1, 0);
  unsigned highest = 0;
  if (const auto found = audit.records.find(board); found != audit.records.end()) {
    for (const unsigned number : found->second) {
      if (number == 0 || number > written) {
        ++count.unknown;
        continue;
      }
      if (++copies[number] > 1) {
        ++count.twice;
        continue;
      }
      if (number < highest) ++count.outOfOrder;
      if (number > highest) highest = number;
    }
  }
  for (unsigned number = 1; number <= written; ++number) {
    if (copies[number] == 0) ++count.lost;
    if (copies[number] > 0) ++count.once;
  }
  return count;
}

}  // namespace vantrel::test
