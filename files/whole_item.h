// Cutting an item that lies whole in a buffer out of it in one go: what the item reader and the
// input channels share for the common item.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel {
namespace item_bytes {

inline constexpr int CR = 13;
inline constexpr int LF = 10;
inline constexpr char QUOTE = '"';

struct ByteTable {
  bool kept[256];
};
template <typename Test>
constexpr ByteTable byteTable(Test test) {
  ByteTable table{};
  for (int byte = 0; byte < 256; ++byte) table.kept[byte] = test(byte);
  return table;
}
// What an unquoted item keeps unchanged once its value has begun: every byte but the ones that
// end it, a LF, a 0 and a space (which may turn out to be trailing).
inline constexpr ByteTable PLAIN_RUN =
    byteTable([](int b) { return b != ',' && b != CR && b != LF && b != 0 && b != ' '; });
// What a quoted item keeps unchanged: every byte but its closing quote and a 0.
inline constexpr ByteTable QUOTED_RUN = byteTable([](int b) { return b != QUOTE && b != 0; });
// What an unquoted item's bytes run over up to what ends it, when no LF or 0 is among them.
inline constexpr ByteTable UNQUOTED_ITEM =
    byteTable([](int b) { return b != ',' && b != CR && b != LF && b != 0; });

inline bool isKept(const ByteTable& table, char byte) {
  return table.kept[static_cast<unsigned char>(byte)];
}

// Where the first byte of bytes[at, size) lies that stops a quick run over an item: a quote or a
// 0 inside a quoted item, a comma, a CR, an LF or a 0 in an unquoted one; `size` when none does.
// Sixteen bytes are looked at in one go while that many are left.
template <bool Quoted>
inline std::size_t runEnd(const char* bytes, std::size_t at, std::size_t size) {
#if defined(__SSE2__)
  for (; size - at >= 16; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    __m128i stops = _mm_cmpeq_epi8(chunk, _mm_setzero_si128());
    if constexpr (Quoted) {
      stops = _mm_or_si128(stops, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(QUOTE)));
    } else {
      stops = _mm_or_si128(stops, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(',')));
      stops = _mm_or_si128(stops, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(CR))));
      stops = _mm_or_si128(stops, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(LF))));
    }
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (found != 0) return at + static_cast<std::size_t>(std::countr_zero(found));
  }
#endif
  const ByteTable& table = Quoted ? QUOTED_RUN : UNQUOTED_ITEM;
  while (at < size && isKept(table, bytes[at])) ++at;
  return at;
}

}  // namespace item_bytes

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
// byte-by-byte rules of ItemReader apply.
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

// The same, with the value put into `item` in place of what it held; the number of bytes taken,
// or 0 with `item` as it was.
inline std::size_t takeWholeItem(std::string_view view, std::size_t maxValue, std::string& item) {
  const WholeItem whole = findWholeItem(view, maxValue);
  if (whole.taken != 0) item.assign(view.data() + whole.begin, whole.end - whole.begin);
  return whole.taken;
}

}  // namespace vantrel
