// Copying the bytes of a short line into a channel's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantrel {

// Copies `n` bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as two words that may overlap.
template <typename Word>
inline void copyHeadAndTail(char* to, const char* from, std::size_t n) {
  Word head;
  Word tail;
  std::memcpy(&head, from, sizeof(Word));
  std::memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
  std::memcpy(to, &head, sizeof(Word));
  std::memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
}

// Copies `n` bytes. The merge writes one line per item and most items are a few bytes long:
// for them a call of memcpy costs more than the copy itself, so up to 16 bytes are moved as two
// overlapping words of 8 or 4 bytes, or as single bytes, with no call and no loop
// (BM_ChannelItems/Copy_Realistic).
inline void copyShort(char* to, const char* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    copyHeadAndTail<std::uint64_t>(to, from, n);
  } else if (n >= 4) {
    copyHeadAndTail<std::uint32_t>(to, from, n);
  } else if (n != 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

}  // namespace vantrel
