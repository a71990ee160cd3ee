// The common item found whole in a channel's block, in one pass over its bytes.
//
// Why: a caller list is mostly short items, each lying whole in the block with what ends it.
// Going over such an item once and showing it where it lies, with no copy, reads a realistic
// caller list about three times as fast as the item reader's byte after byte (BM_ChannelItems of
// bench/item_split_bench). It stands beside the item rules (item_rules.h) and must give what they
// give: tests/files/text_files_item_reference_test.cc holds the channel to a plain reading of the
// rules on random bytes and block sizes, and the fuzz target fuzz/item_split_fuzz.cc to the item
// reader. An item it is not sure of, it leaves to the item reader.
#pragma once

#include <cstddef>
#include <string_view>

#include "files/items/item_bytes.h"

namespace vantrel {

// Where the item at the start of a buffer lies: its value is bytes [begin, end), and it takes
// `taken` bytes of the buffer, what ends it included. `taken` is 0 when the item was not found
// whole; `cutShort` tells then that the buffer ended before the item did.
struct WholeItem {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t taken = 0;
  bool cutShort = false;
};

// The item at the start of `bytes`, found in one go when `bytes` holds all of it and what ends
// it, its value is at most `maxValue` bytes, and it meets none of the rarer rules (no LF or 0 in
// it, no quote after leading tabs, not the end of the data). Otherwise `taken` is 0, and the
// item reader takes the item.
inline WholeItem findWholeItem(std::string_view view, std::size_t maxValue) {
  using namespace item_bytes;
  constexpr WholeItem CUT_SHORT{.cutShort = true};
  const char* const bytes = view.data();
  const std::size_t size = view.size();
  std::size_t at = 0;
  while (at < size && bytes[at] == ' ') ++at;
  if (at == size) return CUT_SHORT;
  std::size_t begin = 0;
  std::size_t end = 0;
  if (bytes[at] == QUOTE) {
    begin = at + 1;
    end = runEnd<true>(bytes, begin, size);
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
  } else {
    begin = at;
    while (begin < size && (bytes[begin] == ' ' || bytes[begin] == '\t')) ++begin;
    if (begin < size && bytes[begin] == QUOTE) return {};
    at = runEnd<false>(bytes, begin, size);
    if (at == size) return CUT_SHORT;
    if (bytes[at] != ',' && bytes[at] != CR) return {};
    end = at;
    while (end > begin && bytes[end - 1] == ' ') --end;
  }
  // A comma is taken; a CR is taken together with an LF right after it.
  if (bytes[at] == CR) {
    if (at + 1 == size) return CUT_SHORT;
    if (bytes[at + 1] == LF) ++at;
  }
  if (end - begin > maxValue) return {};
  return {begin, end, at + 1};
}

}  // namespace vantrel
