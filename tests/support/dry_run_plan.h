// What a dry run's text says a run would do, read back stage by stage: whether each stale file
// and the list would be deleted, and how long the log would be afterwards.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel::test {

// How a run would leave the log.
enum class LogFate {
  Untouched,       // as it was, or still missing
  EmptyIfMissing,  // as it was; created empty when missing
  Written,         // bytes written from an offset on
};

struct DryRunPlan {
  std::array<std::optional<bool>, 6> staleDeleted;  // by stage; nullopt: no line read for it
  std::optional<bool> listDeleted;
  std::optional<LogFate> log;
  // The log's host path, relative to the drive's root, where the line names it.
  std::string logPath;
  std::uint64_t writeFrom = 0;  // LogFate::Written: where, and how many bytes
  std::uint64_t written = 0;
  std::vector<std::string> unread;  // lines (or stages) that could not be read

  // The log's length after the run, from its length before (nullopt: no log, before or after).
  std::optional<std::uint64_t> logLengthAfter(std::optional<std::uint64_t> before) const {
    if (log == LogFate::Untouched) return before;
    if (log == LogFate::EmptyIfMissing) return before.value_or(0);
    return std::max(writeFrom + written, before.value_or(0));
  }
};

namespace dry_run_plan {

// The log's name, its host path as group 1.
inline const std::string LOG = R"(c:\\qx\\work\\callers\.log(?: \(([^)]*)\))?)";
// Where writing would start: in a new log, at its end, at a marker; or not said. Three groups,
// the second and third the offsets.
inline const std::string PLACE =
    R"((, which would be created| at its end, offset (\d+)| at the end-of-file marker at offset (\d+) \(of \d+ bytes?\))?)";
inline const std::string COUNTS = R"((\d+) items?, (\d+) bytes?)";

// Reads the log's path at group `log` and the place that follows it.
inline void readLog(const std::smatch& match, std::size_t log, DryRunPlan& plan) {
  plan.log = LogFate::Written;
  plan.logPath = match[log].str();
  if (match[log + 2].matched) plan.writeFrom = std::stoull(match[log + 2].str());
  if (match[log + 3].matched) plan.writeFrom = std::stoull(match[log + 3].str());
}

// Stage 7's line after "stage 7: c:\qx\callers.tmp (HOST): ".
inline bool readMerge(const std::string& body, DryRunPlan& plan) {
  static const std::regex complete(
      "^would be appended to " + LOG + PLACE + ": " + COUNTS +
      " with the trailer; (then the list would be deleted|then the list would be emptied, not "
      "deleted, for another process that waits to open it|but not deleted: .*, so the next run "
      "would append it again)(; without a file lease \\(.*\\), another process's use of it "
      "cannot be seen)?$");
  static const std::regex partial("^" + COUNTS + " would be appended to " + LOG + PLACE +
                                  ", without the trailer, then the run would stop at .*; the list "
                                  "would stay, and the next run would append it again$");
  static const std::regex stopped(
      "^nothing would be appended to " + LOG +
      ": the run would stop at .*; the list would stay for the next run$");
  static const std::regex logFirst("^would not be read: the log fails first: .*$");
  static const std::regex unread("^(missing|would not be read: .*); nothing would be appended to " +
                                 LOG + "(, which would be created empty)?$");
  std::smatch match;
  if (std::regex_match(body, match, complete)) {
    readLog(match, 1, plan);
    plan.written = std::stoull(match[6].str());
    plan.listDeleted = match[7].str() == "then the list would be deleted";
  } else if (std::regex_match(body, match, partial)) {
    readLog(match, 3, plan);
    plan.written = std::stoull(match[2].str());
    plan.listDeleted = false;
  } else if (std::regex_match(body, match, stopped)) {
    plan.log = LogFate::EmptyIfMissing;
    plan.logPath = match[1].str();
    plan.listDeleted = false;
  } else if (std::regex_match(body, logFirst)) {
    plan.log = LogFate::Untouched;
    plan.listDeleted = false;
  } else if (std::regex_match(body, match, unread)) {
    plan.log = match[3].matched ? LogFate::EmptyIfMissing : LogFate::Untouched;
    plan.logPath = match[2].str();
    plan.listDeleted = false;
  } else {
    return false;
  }
  return true;
}

inline bool readStaleFile(const std::string& body, std::optional<bool>& deleted) {
  if (body.ends_with(": would be deleted")) {
    deleted = true;
  } else if (body.ends_with(": missing, nothing to delete") ||
             body.find(": would not be deleted: ") != std::string::npos) {
    deleted = false;
  } else {
    return false;
  }
  return true;
}

}  // namespace dry_run_plan

// Reads the dry run's whole standard output; a stage without a line it can read is listed in
// `unread`, and so is every line it cannot place.
inline DryRunPlan readDryRun(const std::string& text) {
  static const std::regex stageLine(R"(^stage ([1-7]): (.*)$)");
  static const std::regex listHead(R"(^c:\\qx\\callers\.tmp(?: \([^)]*\))?: (.*)$)");
  DryRunPlan plan;
  std::istringstream lines(text);
  std::string line;
  bool heading = true;
  while (std::getline(lines, line)) {
    if (heading && line.starts_with("vantrel ") && line.find(" dry run in ") != std::string::npos) {
      heading = false;
      continue;
    }
    std::smatch match;
    bool read = false;
    if (std::regex_match(line, match, stageLine)) {
      const int stage = std::stoi(match[1].str());
      const std::string body = match[2].str();
      if (stage <= 6) {
        read = dry_run_plan::readStaleFile(body,
                                           plan.staleDeleted[static_cast<std::size_t>(stage - 1)]);
      } else if (std::smatch head; std::regex_match(body, head, listHead)) {
        read = dry_run_plan::readMerge(head[1].str(), plan);
      }
    }
    if (!read) plan.unread.push_back(line);
  }
  for (std::size_t stage = 0; stage < plan.staleDeleted.size(); ++stage) {
    if (!plan.staleDeleted[stage])
      plan.unread.push_back("no line for stage " + std::to_string(stage + 1));
  }
  if (!plan.log) plan.unread.push_back("no line for stage 7");
  return plan;
}

}  // namespace vantrel::test
