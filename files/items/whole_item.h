// The common item found whole in a channel's block, in one pass over its bytes.
//
// Why: a caller list is mostly short items, each lying whole in the block with what ends it.
// Going over such an item once and showing it where it lies, with no copy, spares the item
// reader's byte after byte for nearly all of them; an item whose lone LFs join its lines (a list
// with LF line ends has one a line) is joined in the item's room in the same pass
// (BM_ChannelItems of bench/item_split_bench; the figures are in docs/performance.md).
//
// It stands beside the item rules (item_rules.h) and must give what they give:
// tests/files/text_files_item_reference_test.cc holds the channel to a plain reading of the rules
// on random bytes, on caller lists with every kind of line end, and on random block sizes, and the
// fuzz target fuzz/item_split_fuzz.cc to the item reader. An item it is not sure of, it leaves to
// the item reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "files/items/item_bytes.h"

namespace vantrel {

// Where the item at the start of a buffer lies: its value is bytes [begin, end) of the buffer,
// or, when `joined`, of the room the value was joined in. It takes `taken` bytes of the buffer,
// what ends it included. `taken` is 0 when the item was not found whole; `cutShort` tells then
// that the buffer ended before the item did.
struct WholeItem {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t taken = 0;
  bool cutShort = false;
  bool joined = false;
};

namespace whole_item {

using namespace item_bytes;

inline constexpr WholeItem CUT_SHORT{.cutShort = true};

constexpr bool isBlank(char byte) {
  return byte == ' ' || byte == '\t';
}

// The end of an item at `at`, a comma or a CR, with its value found: a comma is taken; a CR is
// taken together with an LF right after it.
inline WholeItem ended(const char* bytes, std::size_t size, std::size_t at, std::size_t begin,
                       std::size_t end, std::size_t maxValue, bool joined = false) {
  if (bytes[at] == CR) {
    if (at + 1 == size) return CUT_SHORT;
    if (bytes[at + 1] == LF) ++at;
  }
  if (end - begin > maxValue) return {};
  return {begin, end, at + 1, false, joined};
}

// The rest of an unquoted item after its bytes [begin, at), where a byte stops the run that is
// dropped (rule 3: an LF that does not follow a CR, the LFs after it and one CR after those; a
// NUL). The bytes kept from here on are joined in `room`, after those before; the value is there.
inline WholeItem joinedItem(const char* bytes, std::size_t size, std::size_t begin, std::size_t at,
                            std::size_t maxValue, std::string& room) {
  room.assign(bytes + begin, at - begin);
  for (;;) {
    if (bytes[at] == 0) {
      ++at;
    } else if (bytes[at] == LF) {
      do ++at;
      while (at < size && bytes[at] == LF);
      if (at < size && bytes[at] == CR) ++at;
    } else {
      break;  // what ends the item
    }
    // Nothing kept yet: the blanks are still leading ones.
    if (room.empty()) {
      while (at < size && isBlank(bytes[at])) ++at;
      if (at < size && bytes[at] == QUOTE) return {};
    }
    const std::size_t runEnds = runEnd<false>(bytes, at, size);
    if (runEnds == size) return CUT_SHORT;
    room.append(bytes + at, runEnds - at);
    at = runEnds;
  }
  std::size_t end = room.size();
  while (end > 0 && room[end - 1] == ' ') --end;
  return ended(bytes, size, at, 0, end, maxValue, true);
}

}  // namespace whole_item

// The item at the start of `view`, found in one go when `view` holds all of it and what ends
// it, its value is at most `maxValue` bytes, and it meets none of the rarer rules (no NUL in a
// quoted item, no quote after leading tabs or dropped bytes, not the end of the data).
// Otherwise `taken` is 0, and the item reader takes the item. `room` is where a value with
// bytes dropped inside it is joined; it holds nothing of use otherwise.
inline WholeItem findWholeItem(std::string_view view, std::size_t maxValue, std::string& room) {
  using namespace whole_item;
  const char* const bytes = view.data();
  const std::size_t size = view.size();
  std::size_t at = 0;
  while (at < size && bytes[at] == ' ') ++at;
  if (at == size) return CUT_SHORT;
  if (bytes[at] == QUOTE) {
    const std::size_t begin = at + 1;
    const std::size_t end = runEnd<true>(bytes, begin, size);
    if (end == size) return CUT_SHORT;
    if (bytes[end] != QUOTE) return {};
    at = end + 1;
    while (at < size && bytes[at] == ' ') ++at;
    if (at == size) return CUT_SHORT;
    // Any byte but a comma or a CR ends the item without being taken.
    if (bytes[at] != ',' && bytes[at] != CR) {
      if (end - begin > maxValue) return {};
      return {begin, end, at};
    }
    return ended(bytes, size, at, begin, end, maxValue);
  }
  std::size_t begin = at;
  while (begin < size && isBlank(bytes[begin])) ++begin;
  if (begin < size && bytes[begin] == QUOTE) return {};
  at = runEnd<false>(bytes, begin, size);
  if (at == size) return CUT_SHORT;
  if (bytes[at] != ',' && bytes[at] != CR)
    return joinedItem(bytes, size, begin, at, maxValue, room);
  std::size_t end = at;
  while (end > begin && bytes[end - 1] == ' ') --end;
  return ended(bytes, size, at, begin, end, maxValue);
}

}  // namespace vantrel
