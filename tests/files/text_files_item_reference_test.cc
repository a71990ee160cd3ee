// Random bytes, and caller lists with every kind of line end, read item by item through an input
// channel, against a plain byte-by-byte reading of the item rules written here on its own. The
// host hands out blocks of 512 bytes or of random sizes, so items start, end and break at every
// place of a block, and both ways of reading an item are mixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_error.h"
#include "doubles/memory_file_system.h"
#include "doubles/short_read_file_system.h"
#include "files/channels/text_files.h"
#include "files/dos/dos_drive.h"
#include "files/host/host_file_system.h"
#include "support/caller_list.h"
#include "support/read_item.h"

namespace vantrel::test {
namespace {

// The items of `bytes` as the rules give them, one byte at a time; nullopt stands for a read
// that fails with INPUT_PAST_END_OF_FILE (the rest of the data is spaces only).
class ReferenceItems {
 public:
  explicit ReferenceItems(const std::string& bytes)
      : data_(bytes.substr(0, bytes.find(EOF_MARKER))) {}

  bool atEnd() const { return position_ >= data_.size(); }

  std::optional<std::string> read() {
    int byte = fetch();
    while (byte == ' ') byte = fetch();
    if (byte == END) return std::nullopt;
    if (byte == '"') return quoted();
    std::string collected;
    for (;;) {
      if (byte == END || byte == ',') break;
      if (byte == '\r') {
        endLine();
        break;
      }
      if (byte == '\n') {
        // A lone LF, the LFs right after it and one CR after those are dropped.
        do byte = fetch();
        while (byte == '\n');
        if (byte == '\r') byte = fetch();
        continue;
      }
      if (byte != 0) collected += static_cast<char>(byte);
      byte = fetch();
    }
    return unquotedValue(collected);
  }

 private:
  static constexpr int END = -1;

  int fetch() {
    if (position_ >= data_.size()) {
      ++position_;  // stepped back by pushBack like any other fetch
      return END;
    }
    return static_cast<unsigned char>(data_[position_++]);
  }
  void pushBack() { --position_; }
  // After a CR that ends an item: an LF right after it goes too.
  void endLine() {
    const int next = fetch();
    if (next != '\n') pushBack();
  }

  std::string quoted() {
    std::string value;
    for (;;) {
      const int byte = fetch();
      if (byte == END) {
        pushBack();
        return value;
      }
      if (byte == '"') break;
      if (byte != 0) value += static_cast<char>(byte);
    }
    int byte = fetch();
    while (byte == ' ') byte = fetch();
    if (byte == '\r') {
      endLine();
    } else if (byte != ',') {
      pushBack();  // begins the next item, or is the end
    }
    return value;
  }

  static std::string unquotedValue(const std::string& collected) {
    const std::size_t begin = collected.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    if (collected[begin] == '"') {
      const std::size_t close = collected.find('"', begin + 1);
      return collected.substr(begin + 1,
                              close == std::string::npos ? std::string::npos : close - begin - 1);
    }
    return collected.substr(begin, collected.find_last_not_of(' ') + 1 - begin);
  }

  std::string data_;
  std::size_t position_ = 0;
};

// Random bytes, mostly the ones the rules care about, with plain runs of varied length.
std::string randomBytes(std::mt19937_64& random) {
  static constexpr char SPECIAL[] = {',', '\r', '\n', '"', ' ', '\t', '\0', 'a', 'b'};
  const auto length = std::uniform_int_distribution<std::size_t>(0, 2000)(random);
  const bool withMarker = std::uniform_int_distribution<int>(0, 9)(random) == 0;
  std::string bytes;
  while (bytes.size() < length) {
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    if (kind < 6) {
      bytes +=
          SPECIAL[std::uniform_int_distribution<std::size_t>(0, std::size(SPECIAL) - 1)(random)];
    } else if (kind < 9) {
      bytes.append(std::uniform_int_distribution<std::size_t>(1, 40)(random), 'x');
    } else {
      bytes += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
    }
  }
  if (!withMarker) std::replace(bytes.begin(), bytes.end(), EOF_MARKER, 'z');
  return bytes;
}

// Reads `bytes` as callers.tmp through a channel, blocks of random sizes with `shortReads`, and
// checks every item, isAtEnd before each and the failed read of a rest of spaces against the
// reference.
void expectTheItemsOfTheRules(const std::string& bytes, bool shortReads, std::uint64_t seed) {
  MemoryFileSystem memory;
  layCallerList(memory, bytes);
  ShortReadFileSystem shortRead(memory, seed);
  DosDrive drive(shortReads ? static_cast<HostFileSystem&>(shortRead) : memory);
  TextFiles files(drive);
  files.openForInput("c:\\qx\\callers.tmp", 1);
  ReferenceItems reference(bytes);

  ItemText item;  // reused from read to read
  for (std::size_t count = 0;; ++count) {
    ASSERT_LE(count, bytes.size()) << "every item takes a byte";
    const bool atEnd = files.isAtEnd(1);
    ASSERT_EQ(atEnd, reference.atEnd()) << "before item " << count;
    if (atEnd) break;
    const std::optional<std::string> expected = reference.read();
    if (!expected) {
      try {
        files.readItem(1, item);
        FAIL() << "item " << count << " read, the rest is spaces only";
      } catch (const RunError& error) {
        EXPECT_EQ(error.number(), err::INPUT_PAST_END_OF_FILE);
      }
      EXPECT_TRUE(files.isAtEnd(1));
      break;
    }
    if (count % 3 == 0) {
      ASSERT_EQ(readItem(files, 1), *expected) << "item " << count;
    } else {
      files.readItem(1, item);
      ASSERT_EQ(item.view(), *expected) << "item " << count;
    }
  }
}

TEST(ItemReference, ChannelGivesTheItemsOfTheRulesWhateverTheBlocks) {
  std::mt19937_64 random(20261223);
  for (int round = 0; round < 3000; ++round) {
    const std::string bytes = randomBytes(random);
    const bool shortReads = round % 2 == 1;
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << bytes.size() << " bytes"
                                    << (shortReads ? ", short reads" : ""));
    expectTheItemsOfTheRules(bytes, shortReads, random());
  }
}

// The line ends the rules tell apart: CR LF ends an item; a lone LF, a run of them and an LF CR
// join the lines; a lone CR ends an item and the LF after it begins the next one.
constexpr std::string_view LINE_ENDS[] = {"\r\n", "\n", "\r", "\n\n\n", "\n\r", "\n\r\n", "\r\r\n"};

// Caller lines, a few kilobytes of them, their items lying across the block edges at every place:
// all with LF line ends (`lineFeedsOnly`) or each with one drawn from LINE_ENDS; now and then a
// NUL, an LF inside a line (in a quoted field or not), a tab or a quote after a line end, and a
// line long enough to fill a block.
std::string callerLines(std::mt19937_64& random, bool lineFeedsOnly) {
  const auto chance = [&](int inTen) {
    return std::uniform_int_distribution<int>(0, 9)(random) < inTen;
  };
  const auto anywhere = [&](const std::string& text) {
    return std::uniform_int_distribution<std::size_t>(0, text.size())(random);
  };
  CallerListGenerator generator(random(), true);
  const auto size = std::uniform_int_distribution<std::size_t>(0, 3000)(random);
  std::string bytes;
  while (bytes.size() < size) {
    std::string line;
    generator.appendLine(line);
    line.resize(line.size() - 2);  // its CR LF
    if (chance(1)) line.insert(anywhere(line), 1, '\0');
    if (chance(1)) line.insert(anywhere(line), 1, '\n');
    if (chance(1)) line.insert(line.begin(), chance(5) ? '\t' : '"');
    if (chance(1)) line.append(std::uniform_int_distribution<std::size_t>(100, 600)(random), 'x');
    bytes += line;
    bytes += lineFeedsOnly ? std::string_view("\n")
                           : LINE_ENDS[std::uniform_int_distribution<std::size_t>(
                                 0, std::size(LINE_ENDS) - 1)(random)];
  }
  return bytes;
}

TEST(ItemReference, ChannelGivesTheItemsOfTheRulesOnEveryLineEnd) {
  std::mt19937_64 random(20261226);
  for (int round = 0; round < 1500; ++round) {
    const bool lineFeedsOnly = round % 3 == 0;
    const bool shortReads = round % 2 == 1;
    const std::string bytes = callerLines(random, lineFeedsOnly);
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << bytes.size() << " bytes"
                                    << (lineFeedsOnly ? ", LF only" : ", mixed line ends")
                                    << (shortReads ? ", short reads" : ""));
    expectTheItemsOfTheRules(bytes, shortReads, random());
  }
}

// Items that line ends join, moved one byte at a time across the first block's edge.
TEST(ItemReference, JoinedItemsAcrossTheBlockEdge) {
  using namespace std::string_view_literals;
  constexpr std::string_view TAILS[] = {
      "12\n\"Ysa Quilby\",  Boston \n\n 9600 \n\r\n\r\n"sv,
      "  \n\t\"Ysa\" x,\n\n\"Tamsy\"\r\n"sv,
      "7\0\n\0 8 \n\r  ,\"a\nb\"\n c\r"sv,
  };
  for (std::string_view tail : TAILS) {
    for (std::size_t before = 480; before < 520; ++before) {
      const std::string bytes = std::string(before, 'x') + "," + std::string(tail);
      SCOPED_TRACE(testing::Message()
                   << before << " bytes before " << testing::PrintToString(tail));
      expectTheItemsOfTheRules(bytes, false, 0);
    }
  }
}

}  // namespace
}  // namespace vantrel::test
