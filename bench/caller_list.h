// Caller lists for the benchmarks: a realistic one as the board writes it (names, cities, dates,
// times, speeds and counts, some fields quoted, some with blanks around them) and the worst
// cases for the item reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantrel::bench {

// The lines of a caller list, one after the other, the same for the same seed.
class CallerListGenerator {
 public:
  explicit CallerListGenerator(std::uint64_t seed = 1) : state_(seed) {}

  // Appends one caller line, ended by CR LF.
  void appendLine(std::string& out) {
    static constexpr const char* FIRST[] = {"Grace",  "Linus",   "Ada",    "Dennis",  "Margaret",
                                            "Ken",    "Barbara", "Alan",   "Frances", "Niklaus",
                                            "Edsger", "Radia",   "Donald", "Hedy",    "Bjarne"};
    static constexpr const char* LAST[] = {
        "Hopper", "Torvalds", "Lovelace", "Ritchie", "Hamilton", "Thompson", "Liskov",    "Turing",
        "Allen",  "Wirth",    "Dijkstra", "Perlman", "Knuth",    "Lamarr",   "Stroustrup"};
    static constexpr const char* CITY[] = {"Arlington, VA", "Helsinki, FI", "London, UK",
                                           "Berkeley, CA",  "Boston, MA",   "Murray Hill, NJ",
                                           "Zurich, CH",    "Austin, TX",   "Eindhoven, NL",
                                           "Palo Alto, CA", "Vienna, AT",   "Aarhus, DK"};
    static constexpr unsigned BAUD[] = {300, 1200, 2400, 9600, 14400, 28800, 33600};
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(next() % n); };

    // Name: quoted most of the time, else bare with blanks around it.
    const std::string name =
        std::string(FIRST[pick(std::size(FIRST))]) + " " + LAST[pick(std::size(LAST))];
    if (pick(4) != 0) {
      out += '"' + name + "\",";
    } else {
      out += "  " + name + " ,";
    }
    // City: a comma inside, so always quoted.
    out += '"';
    out += CITY[pick(std::size(CITY))];
    out += "\",";
    appendNumber(out, 1 + pick(12), 2);
    out += '-';
    appendNumber(out, 1 + pick(28), 2);
    out += "-2026,";
    if (pick(8) == 0) out += ' ';
    appendNumber(out, pick(24), 2);
    out += ':';
    appendNumber(out, pick(60), 2);
    out += ',';
    appendNumber(out, BAUD[pick(std::size(BAUD))], 1);
    out += ',';
    appendNumber(out, 1 + pick(250), 1);
    out += "\r\n";
  }

  // Whole lines up to `bytes` bytes in all (the last line that does not fit is left out).
  std::string lines(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 128);
    std::string line;
    for (;;) {
      line.clear();
      appendLine(line);
      if (text.size() + line.size() > bytes) return text;
      text += line;
    }
  }

 private:
  std::uint64_t next() {
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  static void appendNumber(std::string& out, std::size_t value, int width) {
    std::string digits = std::to_string(value);
    if (digits.size() < static_cast<std::size_t>(width))
      out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out += digits;
  }

  std::uint64_t state_;
};

// Every byte a comma: one empty item, and one CR LF line of output, per input byte.
inline std::string allCommas(std::size_t bytes) {
  return std::string(bytes, ',');
}

// Quoted items of `itemBytes` bytes each, commas and blanks inside, one per line.
inline std::string longQuotedItems(std::size_t bytes, std::size_t itemBytes) {
  std::string item = "\"";
  while (item.size() < itemBytes + 1) item += "Caller, notes and more ";
  item.resize(itemBytes + 1);
  item += "\"\r\n";
  std::string text;
  while (text.size() + item.size() <= bytes) text += item;
  return text;
}

// Short lines ended by LF alone: the lines join into long items, cut into pieces of the longest
// text.
inline std::string loneLineFeeds(std::size_t bytes) {
  static constexpr std::string_view LINE = "Grace Hopper 12-22-2026 22:40 9600\n";
  std::string text;
  while (text.size() + LINE.size() <= bytes) text += LINE;
  return text;
}

}  // namespace vantrel::bench
