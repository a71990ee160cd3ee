// The bytes the item rules (item_rules.h) tell apart, and the search for the first of them in a
// run of bytes.
#pragma once

#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::item_bytes {

inline constexpr int CR = 13;
inline constexpr int LF = 10;
inline constexpr char QUOTE = '"';

// What stops a run of bytes an unquoted item goes over: what ends the item (a comma, a CR), an
// LF that may join two lines, a NUL that is dropped.
constexpr bool stopsUnquoted(int byte) {
  return byte == ',' || byte == CR || byte == LF || byte == 0;
}
// What stops a run of bytes a quoted item keeps: its closing quote, a NUL that is dropped.
constexpr bool stopsQuoted(int byte) {
  return byte == QUOTE || byte == 0;
}

// The same, looked up.
struct ByteTable {
  bool kept[256];
};
template <typename Test>
constexpr ByteTable byteTable(Test test) {
  ByteTable table{};
  for (int byte = 0; byte < 256; ++byte) table.kept[byte] = test(byte);
  return table;
}
inline constexpr ByteTable UNQUOTED_RUN = byteTable([](int b) { return !stopsUnquoted(b); });
inline constexpr ByteTable QUOTED_RUN = byteTable([](int b) { return !stopsQuoted(b); });
// What a plain value keeps as it comes: an unquoted run's bytes but the space, which waits to be
// known as trailing or not.
inline constexpr ByteTable PLAIN_VALUE =
    byteTable([](int b) { return !stopsUnquoted(b) && b != ' '; });

inline bool isKept(const ByteTable& table, char byte) {
  return table.kept[static_cast<unsigned char>(byte)];
}

// Where the first byte of bytes[at, size) lies that stops the run of a quoted item (`Quoted`)
// or of an unquoted one; `size` when none does. Finding where items end is most of the work of a
// merge, so sixteen bytes are looked at in one go while that many are left (BM_ChannelItems of
// bench/item_split_bench against a byte at a time; the figures are in docs/performance.md).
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
  const ByteTable& table = Quoted ? QUOTED_RUN : UNQUOTED_RUN;
  while (at < size && isKept(table, bytes[at])) ++at;
  return at;
}

}  // namespace vantrel::item_bytes
