// Caller lists as the board writes them to callers.tmp: one caller a line, with a name, a city,
// a date, a time, a speed and a count; some fields quoted, some with blanks around them; lines
// ended by CR LF. The same seed gives the same lines. Also the inputs hardest for the item rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::test {

class CallerListGenerator {
 public:
  // With `oddLines`, now and then a line is empty (one empty item) or ends in a comma (one more,
  // empty item).
  explicit CallerListGenerator(std::uint64_t seed = 1, bool oddLines = false)
      : state_(seed), oddLines_(oddLines) {}

  // Appends one caller line, ended by CR LF, and, when `items` is given, the items the merge
  // copies out of it.
  void appendLine(std::string& out, std::vector<std::string>* items = nullptr) {
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(next() % n); };
    std::vector<std::string> line;
    const auto field = [&](std::string value) { line.push_back(std::move(value)); };

    const std::size_t shape = oddLines_ ? pick(10) : 9;
    if (shape == 0) {
      out += "\r\n";
      if (items != nullptr) items->emplace_back();
      return;
    }
    // Name: quoted most of the time, else bare with blanks around it.
    // The surname is drawn before the first name, which keeps each seed's lists as they were.
    const char* const last = LAST[pick(std::size(LAST))];
    const std::string name = std::string(FIRST[pick(std::size(FIRST))]) + " " + last;
    if (pick(4) != 0) {
      out += '"' + name + "\",";
    } else {
      out += "  " + name + " ,";
    }
    field(name);
    // City: a comma inside, so always quoted.
    const std::string city = CITY[pick(std::size(CITY))];
    out += '"' + city + "\",";
    field(city);
    std::string date = number(1 + pick(12), 2);
    date += '-' + number(1 + pick(28), 2) + "-2026";
    out += date + ',';
    field(date);
    // Time: now and then a blank before it.
    if (pick(8) == 0) out += ' ';
    std::string time = number(pick(24), 2);
    time += ':' + number(pick(60), 2);
    out += time + ',';
    field(time);
    const std::string baud = number(BAUD[pick(std::size(BAUD))], 1);
    out += baud + ',';
    field(baud);
    const std::string count = number(1 + pick(250), 1);
    out += count;
    field(count);
    if (shape == 1) {
      out += ',';
      field("");
    }
    out += "\r\n";
    if (items != nullptr) items->insert(items->end(), line.begin(), line.end());
  }

  // Appends one line of the same fields at fixed widths, as a board writing fixed-width records
  // does: the name and the quoted city blank-padded on the right, the speed and the count on the
  // left; the item rules trim the blanks. `items` as for appendLine.
  void appendPaddedLine(std::string& out, std::vector<std::string>* items = nullptr) {
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(next() % n); };
    const auto padded = [](const std::string& text, std::size_t width) {
      return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
    };
    const auto aligned = [](const std::string& text, std::size_t width) {
      return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
    };
    const std::string name =
        std::string(FIRST[pick(std::size(FIRST))]) + " " + LAST[pick(std::size(LAST))];
    const std::string city = CITY[pick(std::size(CITY))];
    const std::string date = number(1 + pick(12), 2) + '-' + number(1 + pick(28), 2) + "-2026";
    const std::string time = number(pick(24), 2) + ':' + number(pick(60), 2);
    const std::string baud = number(BAUD[pick(std::size(BAUD))], 1);
    const std::string count = number(1 + pick(250), 1);
    out += padded(name, 20) + ',' + padded('"' + city + '"', 18) + ',' + date + ',' + time + ',' +
           aligned(baud, 5) + ',' + aligned(count, 3) + "\r\n";
    if (items != nullptr) items->insert(items->end(), {name, city, date, time, baud, count});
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
  static constexpr const char* FIRST[] = {"Orlen",  "Tamsy",   "Ysa",    "Corvin",  "Ilsabeth",
                                          "Bex",    "Maelisa", "Tobi",   "Elowena", "Ferrant",
                                          "Garrow", "Saffi",   "Brisco", "Wynn",    "Osgood"};
  static constexpr const char* LAST[] = {
      "Quilby", "Tessdale", "Marrowby", "Oakholm", "Brackwin", "Pellinor", "Drumly",    "Yarvik",
      "Corse",  "Vosse",    "Castmere", "Ludwell", "Harke",    "Fennow",   "Kestrelsby"};
  static constexpr const char* CITY[] = {"Arlington, VA", "Helsinki, FI", "London, UK",
                                         "Berkeley, CA",  "Boston, MA",   "Murray Hill, NJ",
                                         "Zurich, CH",    "Austin, TX",   "Eindhoven, NL",
                                         "Palo Alto, CA", "Vienna, AT",   "Aarhus, DK"};
  static constexpr unsigned BAUD[] = {300, 1200, 2400, 9600, 14400, 28800, 33600};

  std::uint64_t next() {
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  static std::string number(std::size_t value, std::size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
  }

  std::uint64_t state_;
  bool oddLines_;
};

// A caller list and the items the merge copies out of it.
struct CallerList {
  std::string bytes;
  std::vector<std::string> items;
};

// About `size` bytes of caller lines, odd lines among them, with their items: built from the
// items, so they are known without reading.
inline CallerList makeCallerList(std::size_t size, std::uint64_t seed = 7) {
  CallerListGenerator generator(seed, true);
  CallerList list;
  while (list.bytes.size() < size) generator.appendLine(list.bytes, &list.items);
  return list;
}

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

// The same text with its line ends LF alone: every CR LF becomes an LF.
inline std::string lineFeedEnds(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') result += text[i];
  }
  return result;
}

// Short lines ended by LF alone: the lines join into long items, cut into pieces of the longest
// text.
inline std::string loneLineFeeds(std::size_t bytes) {
  static constexpr std::string_view LINE = "Orlen Quilby 12-22-2026 22:40 9600\n";
  std::string text;
  while (text.size() + LINE.size() <= bytes) text += LINE;
  return text;
}

}  // namespace vantrel::test
