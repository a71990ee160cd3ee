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

// One field of an 8.3 name as a pattern: `width` positions, '?' for "any character", blank for
// padding. False when the text does not fit.
bool expandField(std::string_view text, std::size_t width, std::string& field) {
  field.assign(width, ' ');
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

// The name split at its first dot into the 8-character name and 3-character extension fields.
bool expandName(std::string_view name, std::string& base, std::string& extension) {
  std::size_t dot = name.find('.');
  std::string_view basePart = name.substr(0, dot);
  std::string_view extensionPart = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (extensionPart.find('.') != std::string_view::npos) return false;
  return expandField(basePart, 8, base) && expandField(extensionPart, 3, extension);
}

bool fieldMatches(const std::string& pattern, const std::string& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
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

bool isValidShortName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (extension.empty() || extension.size() > 3)) return false;
  for (std::string_view field : {base, extension}) {
    for (char c : field) {
      if (isControl(c) || c == ' ' || c == '.' || c == '\\' || c == '/' || isWildcard(c) ||
          FORBIDDEN.find(c) != std::string_view::npos) {
        return false;
      }
    }
  }
  return true;
}

bool matchesPattern(std::string_view pattern, std::string_view name) {
  std::string patternBase, patternExtension, nameBase, nameExtension;
  if (!expandName(pattern, patternBase, patternExtension)) return false;
  if (!expandName(name, nameBase, nameExtension)) return false;
  return fieldMatches(patternBase, nameBase) && fieldMatches(patternExtension, nameExtension);
}

}  // namespace vantrel
