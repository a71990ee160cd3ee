#include "files/dos/dos_path.h"

#include <string>
#include <vector>

#include "common/run_error.h"

namespace vantrel {
namespace {

constexpr std::string_view FORBIDDEN = "\"+,:;<=>[]|";

constexpr char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr bool isSeparator(char c) {
  return c == '\\' || c == '/';
}
constexpr bool isControl(char c) {
  return static_cast<unsigned char>(c) < 32;
}
constexpr bool isWildcard(char c) {
  return c == '*' || c == '?';
}

// A part of a path holds no control character, no forbidden character and at most one dot.
bool isValidPart(std::string_view part) {
  if (part == "." || part == "..") return true;
  std::size_t dots = 0;
  for (char c : part) {
    if (isControl(c) || FORBIDDEN.find(c) != std::string_view::npos) return false;
    if (c == '.' && ++dots > 1) return false;
  }
  return true;
}

constexpr std::size_t BASE_WIDTH = 8;
constexpr std::size_t EXTENSION_WIDTH = 3;

// A name split at its first dot into its name and its extension.
struct NameFields {
  std::string_view base;
  std::string_view extension;
  bool hasDot = false;
};
NameFields splitName(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {name, {}, false};
  return {name.substr(0, dot), name.substr(dot + 1), true};
}

// One field of a pattern over `width` positions, as ShortNamePattern keeps it. False when the
// text does not fit.
bool expandField(std::string_view text, std::size_t width, char* field) {
  for (std::size_t i = 0; i < width; ++i) field[i] = ' ';
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '*') {
      for (std::size_t j = i; j < width; ++j) field[j] = '?';
      return true;  // what follows a '*' in its field says nothing more
    }
    if (i >= width) return false;
    field[i] = upper(text[i]);
  }
  return true;
}

// Whether the name's field `text` (at most `width` bytes), blank-padded, fits the pattern's.
bool fieldMatches(const char* pattern, std::size_t width, std::string_view text) {
  for (std::size_t i = 0; i < width; ++i) {
    const char c = i < text.size() ? upper(text[i]) : ' ';
    if (pattern[i] != '?' && pattern[i] != c) return false;
  }
  return true;
}

// Which bytes a short name may hold in its name and extension.
struct ShortNameBytes {
  bool allowed[256];
};
constexpr ShortNameBytes shortNameBytes() {
  ShortNameBytes table{};
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    table.allowed[byte] = !isControl(c) && c != ' ' && c != '.' && !isSeparator(c) &&
                          !isWildcard(c) && FORBIDDEN.find(c) == std::string_view::npos;
  }
  return table;
}
constexpr ShortNameBytes SHORT_NAME_BYTES = shortNameBytes();

bool allAllowed(std::string_view field) {
  for (char c : field) {
    if (!SHORT_NAME_BYTES.allowed[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

}  // namespace

std::string_view PreparedPath::directoryPart() const {
  std::string_view all = text;
  return all.substr(0, all.rfind('\\') + 1);
}

std::string_view PreparedPath::lastPart() const {
  std::string_view all = text;
  return all.substr(all.rfind('\\') + 1);
}

// Lexical: "." and ".." are resolved on the text alone, so the result never climbs above the
// drive's root. A part that is empty because two separators meet is a bad name; an empty last
// part (a path ending at a separator) names no file and stays empty. A wildcard in a directory
// part is a bad name: only the last part may be a pattern.
PreparedPath normalizePath(std::string_view path) {
  char drive = CURRENT_DRIVE;
  if (path.size() >= 2 && path[1] == ':') {
    drive = upper(path[0]);
    path.remove_prefix(2);
  }
  if (path.empty() || !isSeparator(path.front())) {
    // Only the current drive has a current directory, and it is the root.
    if (drive != CURRENT_DRIVE) throw RunError(err::DEVICE_UNAVAILABLE);
  } else {
    path.remove_prefix(1);
  }

  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    bool last = end == path.size();
    std::string part;
    for (std::size_t i = start; i < end; ++i) part += upper(path[i]);
    if (!isValidPart(part)) throw RunError(err::BAD_FILE_NAME);
    if (!last) {
      if (part.empty()) throw RunError(err::BAD_FILE_NAME);
      if (part.find_first_of("*?") != std::string::npos) throw RunError(err::BAD_FILE_NAME);
    }
    if (part == "..") {
      if (parts.empty()) throw RunError(err::BAD_FILE_NAME);
      parts.pop_back();
    } else if (part != ".") {
      parts.push_back(std::move(part));
    }
    if (last) break;
    start = end + 1;
  }

  PreparedPath prepared;
  prepared.text = std::string{drive, ':', '\\'};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) prepared.text += '\\';
    prepared.text += parts[i];
  }
  if (prepared.text.size() > MAX_PREPARED_PATH) throw RunError(err::BAD_FILE_NAME);
  for (char c : prepared.lastPart()) prepared.wildcard = prepared.wildcard || isWildcard(c);
  return prepared;
}

std::string upperCase(std::string_view name) {
  std::string result(name);
  for (char& c : result) c = upper(c);
  return result;
}

bool isValidShortName(std::string_view name) {
  const NameFields fields = splitName(name);
  if (fields.base.empty() || fields.base.size() > BASE_WIDTH) return false;
  if (fields.hasDot && (fields.extension.empty() || fields.extension.size() > EXTENSION_WIDTH)) {
    return false;
  }
  return allAllowed(fields.base) && allAllowed(fields.extension);
}

ShortNamePattern::ShortNamePattern(std::string_view pattern) {
  const NameFields fields = splitName(pattern);
  valid_ = fields.extension.find('.') == std::string_view::npos &&
           expandField(fields.base, BASE_WIDTH, fields_) &&
           expandField(fields.extension, EXTENSION_WIDTH, fields_ + BASE_WIDTH);
}

bool ShortNamePattern::matches(std::string_view name) const {
  if (!valid_) return false;
  const NameFields fields = splitName(name);
  // The fields first: most names of a directory fail there, on their first bytes.
  return fieldMatches(fields_, BASE_WIDTH, fields.base) &&
         fieldMatches(fields_ + BASE_WIDTH, EXTENSION_WIDTH, fields.extension) &&
         isValidShortName(name);
}

bool matchesPattern(std::string_view pattern, std::string_view name) {
  return ShortNamePattern(pattern).matches(name);
}

}  // namespace vantrel
