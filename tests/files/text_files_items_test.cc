// How the bytes of an input file become items, read through a channel from a real file.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "text_files_fixture.h"

namespace vantrel::test {
namespace {

using namespace std::string_literals;
using Items = std::vector<std::string>;

// The rows below fill this by position, so the order of the fields matters; a row that leaves out
// the last one gets false.
struct ItemCase {
  const char* name;
  // A std::string and not a C string, because the bytes may hold a NUL.
  std::string bytes;
  Items items;
  // The file goes on after the last item with spaces only: isAtEnd gives false, readItem
  // INPUT_PAST_END_OF_FILE.
  bool spacesRest = false;
};
// Test lists show a case by its name, not its bytes.
void PrintTo(const ItemCase& c, std::ostream* os) {
  *os << c.name;
}

std::string repeat(std::size_t count, char byte) {
  return std::string(count, byte);
}

// A row with a NUL in its bytes needs the s suffix: a plain literal would be cut at the first NUL
// on its way into std::string. The literals broken after \x1a are split because a hex escape takes
// in every hex digit that follows, so the c or b behind it would become part of the escape. In
// CrLfSplitAcrossBlocks the 511 x's put the CR at offset 511, the last byte of the first block,
// and the LF at offset 512, the first of the second.
const ItemCase ITEM_CASES[] = {
    {"CommaSeparatedLine", "ALPHA, BETA\r\n", {"ALPHA", "BETA"}},
    {"SpacesAroundWord", "   word   \r\n", {"word"}},
    {"SpacesOnlyLine", "     \r\n", {""}},
    {"QuotedWithComma", "\"a, b\",c\r\n", {"a, b", "c"}},
    {"EmptyLine", "\r\n", {""}},
    {"LineEndingInComma", "a,b,\r\n", {"a", "b", ""}},
    {"EmptyLinesBetween", "a\r\n\r\nb\r\n", {"a", "", "b"}},
    {"NoFinalLineEnd", "x,last", {"x", "last"}},
    {"CrAlone", "a\rb\r", {"a", "b"}},
    {"LfLinesJoined", "one\ntwo,three\nfour\n", {"onetwo", "threefour"}},
    {"LfRunAndOneCrDropped", "a\n\n\r\rb\r\n", {"a", "b"}},
    {"LfAfterDroppedCrStartsNewRun", "a\n\r\nb", {"ab"}},
    {"NulDropped", "a\0b,\"c\0d\"\r\n"s, {"ab", "cd"}},
    {"LeadingTabsTrimmedTrailingTabKept", "\t \tx y\t  \r\n", {"x y\t"}},
    {"QuoteAfterTabEndsAtComma", "\t\"ab,c\"d,e", {"ab", "c\"d", "e"}},
    {"QuoteAfterTabDropsRestOfItem", "\t\"a b \"cd  ,x", {"a b ", "x"}},
    {"QuoteAfterTabToEndOfItem", "\t\"ab  \r\nx", {"ab  ", "x"}},
    {"QuotedKeepsLineEnds", "\"a\r\nb\"\r\nc", {"a\r\nb", "c"}},
    {"QuotedThenSpacesThenComma", "\"a\"   ,b", {"a", "b"}},
    {"QuotedThenOtherByteStartsNextItem", "\"ab\"  cd\r\n", {"ab", "cd"}},
    {"QuotedThenCrAlone", "\"a\"\rb", {"a", "b"}},
    {"QuotedKeepsSpaces", "  \"  a  \"\r\n", {"  a  "}},
    {"UnterminatedQuote", "\"abc, def", {"abc, def"}},
    {"QuoteInsideUnquoted", "ab\"c\"d\r\n", {"ab\"c\"d"}},
    {"MarkerInMiddle",
     "a,b\r\n\x1a"
     "c,d\r\n",
     {"a", "b"}},
    {"MarkerFirst",
     "\x1a"
     "abc\r\n",
     {}},
    {"EmptyFile", "", {}},
    {"MarkerInsideQuotes",
     "\"ab\x1a"
     "cd\"",
     {"ab"}},
    {"SpacesOnlyRest", "a\r\n   ", {"a"}, true},
    {"SpacesAfterLastComma", "a,   ", {"a"}, true},
    {"SpacesBeforeMarker",
     "a\r\n  \x1a"
     "b",
     {"a"},
     true},
    // Block boundaries: the buffer holds 512 bytes.
    {"ItemAcrossBlocks",
     repeat(500, 'A') + "," + repeat(100, 'B') + "\r\n",
     {repeat(500, 'A'), repeat(100, 'B')}},
    {"CrLfSplitAcrossBlocks", repeat(511, 'x') + "\r\ny", {repeat(511, 'x'), "y"}},
    {"CrAtBlockEndPushesBackNextBlock", repeat(511, 'x') + "\ry", {repeat(511, 'x'), "y"}},
    {"LfRunAcrossBlocks", repeat(510, 'x') + "\n\n\n\ry", {repeat(510, 'x') + "y"}},
    {"QuotedAcrossBlocks",
     repeat(300, ' ') + "\"" + repeat(400, 'q') + "\",z",
     {repeat(400, 'q'), "z"}},
    {"MarkerInSecondBlock", repeat(600, 'a') + "\x1a" + "zzz", {repeat(600, 'a')}},
    {"MarkerFirstInSecondBlock", repeat(510, 'a') + "\r\n\x1a" + "zzz", {repeat(510, 'a')}},
};

class ItemRules : public TextFilesTest, public testing::WithParamInterface<ItemCase> {};

// The loop runs for the expected number of items and not until isAtEnd, so an end reported too
// early and an end reported too late both fail, each at its own check.
TEST_P(ItemRules, GivesItemsThenEnd) {
  const ItemCase& item = GetParam();
  root.write("qx/callers.tmp", item.bytes);
  files.openForInput("c:\\qx\\callers.tmp", 1);

  Items read;
  for (std::size_t i = 0; i < item.items.size(); ++i) {
    // An assertion that stops the test, since reading on from a channel already at its end would
    // only raise an error that hides the cause.
    ASSERT_FALSE(files.isAtEnd(1)) << "before item " << i;
    read.push_back(readItem(files, 1));
  }
  EXPECT_EQ(read, item.items);

  if (item.spacesRest) {
    EXPECT_FALSE(files.isAtEnd(1));
    // The failing read has to use up the spaces as well: isAtEnd gave false just before it, and
    // the loop below expects true right after it.
    EXPECT_EQ(runErrorOf([&] { readItem(files, 1); }), err::INPUT_PAST_END_OF_FILE);
  }
  // At the end of data for as long as the channel stays open.
  for (int again = 0; again < 2; ++again) {
    // Asked twice, so that a failed read which changed the state of the channel would show in the
    // second round.
    EXPECT_TRUE(files.isAtEnd(1));
    EXPECT_EQ(runErrorOf([&] { readItem(files, 1); }), err::INPUT_PAST_END_OF_FILE);
  }
}

// The case name becomes the last part of the test's name, so it must be unique in the list and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Bytes, ItemRules, testing::ValuesIn(ITEM_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// An item that ends at a block's edge, with what ends it: isAtEnd then reads the next block, and
// the item's text stays as it was read; every block of the list is still read once, in order,
// 512 bytes at a time, and nothing behind the block that holds the marker.
struct EdgeCase {
  const char* name;
  std::string bytes;
  Items items;
};
void PrintTo(const EdgeCase& c, std::ostream* os) {
  *os << c.name;
}

// The lengths are chosen to land on multiples of 512: 510 + 2 for CR LF is 512, 500 + 1 + 521 + 2
// is 1024, and 511 + 1 for the comma is 512.
const EdgeCase EDGE_CASES[] = {
    {"LineFillsTheBlock", repeat(510, 'a') + "\r\nnext", {repeat(510, 'a'), "next"}},
    {"ItemAcrossBlocksEndsTheSecond",
     repeat(500, 'a') + "," + repeat(521, 'b') + "\r\nnext",
     {repeat(500, 'a'), repeat(521, 'b'), "next"}},
    {"EveryBlockEndsAnItem",
     repeat(510, 'a') + "\r\n" + repeat(510, 'b') + "\r\n" + repeat(510, 'c') + "\r\nd",
     {repeat(510, 'a'), repeat(510, 'b'), repeat(510, 'c'), "d"}},
    {"ItemAcrossTheBlocksAfterAnEdge",
     repeat(510, 'a') + "\r\n" + repeat(300, 'b') + "," + repeat(311, 'c') + "\r\nend",
     {repeat(510, 'a'), repeat(300, 'b'), repeat(311, 'c'), "end"}},
    {"NextBlockBeginsWithMarker", repeat(510, 'a') + "\r\n\x1a" + "zzz", {repeat(510, 'a')}},
    {"FileEndsAtTheEdge", repeat(511, 'a') + ",", {repeat(511, 'a')}},
};

class ItemsAtBlockEdge : public FaultyTextFilesTest,
                         public testing::WithParamInterface<EdgeCase> {};

TEST_P(ItemsAtBlockEdge, StayAsReadAfterIsAtEnd) {
  const EdgeCase& c = GetParam();
  root.write("qx/callers.tmp", c.bytes);
  files.openForInput("c:\\qx\\callers.tmp", 1);

  // One ItemText serves all the items, so each read also has to replace what the previous one
  // left.
  ItemText item;
  for (const std::string& expected : c.items) {
    ASSERT_FALSE(files.isAtEnd(1));
    files.readItem(1, item);
    // Called for its effect only: after an item that ends at the edge it brings in the next block.
    // The text is compared after it, as a comparison before it would not notice a text that the
    // new block had overwritten.
    files.isAtEnd(1);
    EXPECT_EQ(item.view(), expected);
  }
  EXPECT_TRUE(files.isAtEnd(1));

  using Transfer = FaultyFileSystem::Transfer;
  const std::size_t block = CHANNEL_BUFFER_BYTES;
  const std::size_t marker = c.bytes.find(EOF_MARKER);
  std::vector<Transfer> reads;
  // The block that holds the marker still counts, hence at <= marker: with the marker at offset
  // 512, the block starting at 512 is read and none after it.
  for (std::size_t at = 0; at < c.bytes.size() && (marker == std::string::npos || at <= marker);
       at += block) {
    // Offset, bytes asked for, bytes received. LineFillsTheBlock has 516 bytes and gives {0, 512,
    // 512} and {512, 512, 4}.
    reads.push_back({at, block, std::min(c.bytes.size() - at, block)});
  }
  // Without a marker the end shows only by a read that returns nothing, made at the file's size:
  // {516, 512, 0} in the same example.
  if (marker == std::string::npos) reads.push_back({c.bytes.size(), block, 0});
  EXPECT_EQ(host.reads(), reads);
}

INSTANTIATE_TEST_SUITE_P(Bytes, ItemsAtBlockEdge, testing::ValuesIn(EDGE_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Items longer than a text can hold come in pieces of MAX_TEXT_BYTES; joined, the pieces give
// the item, and the item after it is read as usual.
struct LongItemCase {
  const char* name;
  std::string bytes;
  std::string value;  // the whole value of the first item
  // Counted on the value, not on the bytes in the file: LongTrailingSpaces has 70001 bytes before
  // its comma, but its value is one byte and comes in one piece.
  std::size_t pieces;
};
void PrintTo(const LongItemCase& c, std::ostream* os) {
  *os << c.name;
}

// SpacesAcrossPieces and LongTrailingSpaces begin with the same 70001 bytes; only the byte after
// them, b or a comma, decides whether the spaces belong to the item. Each row ends in an item
// "next", which the test relies on.
const LongItemCase LONG_CASES[] = {
    {"ExactlyMax", repeat(MAX_TEXT_BYTES, 'x') + ",next", repeat(MAX_TEXT_BYTES, 'x'), 1},
    {"OneOverMax", repeat(MAX_TEXT_BYTES + 1, 'x') + ",next", repeat(MAX_TEXT_BYTES + 1, 'x'), 2},
    {"Unquoted", repeat(70000, 'u') + "\r\nnext", repeat(70000, 'u'), 3},
    {"QuotedWithCommas", "\"" + repeat(40000, ',') + "\"\r\nnext", repeat(40000, ','), 2},
    {"QuoteAfterTab", "\t\"" + repeat(40000, 'q') + "\"ignored,next", repeat(40000, 'q'), 2},
    {"SpacesAcrossPieces", "a" + repeat(70000, ' ') + "b,next", "a" + repeat(70000, ' ') + "b", 3},
    {"LongTrailingSpaces", "a" + repeat(70000, ' ') + ",next", "a", 1},
    {"LongLeadingBlanks", repeat(40000, ' ') + repeat(40000, '\t') + "b,next", "b", 1},
    {"LfJoinedLines", repeat(20000, 'l') + "\n" + repeat(20000, 'm') + ",next",
     repeat(20000, 'l') + repeat(20000, 'm'), 2},
};

class LongItems : public TextFilesTest, public testing::WithParamInterface<LongItemCase> {};

TEST_P(LongItems, ComeInPiecesThatJoinToTheItem) {
  const LongItemCase& item = GetParam();
  root.write("qx/callers.tmp", item.bytes);
  files.openForInput("c:\\qx\\callers.tmp", 1);

  std::string joined;
  for (std::size_t i = 0; i < item.pieces; ++i) {
    // Holds between two pieces of one item too, not just between items.
    ASSERT_FALSE(files.isAtEnd(1));
    const std::string piece = readItem(files, 1);
    // Every piece but the last must be full. OneOverMax gives one of MAX_TEXT_BYTES and then one
    // of a single byte; in ExactlyMax the only piece is the last and is full as well.
    if (i + 1 < item.pieces) {
      EXPECT_EQ(piece.size(), MAX_TEXT_BYTES) << "piece " << i;
    } else {
      EXPECT_LE(piece.size(), MAX_TEXT_BYTES);
    }
    joined += piece;
  }
  EXPECT_EQ(joined, item.value);
  // An extra empty piece after an item that fills its last piece exactly would turn up here in
  // front of "next".
  EXPECT_EQ(readAll(), Items{"next"});
}

INSTANTIATE_TEST_SUITE_P(Bytes, LongItems, testing::ValuesIn(LONG_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace vantrel::test
