// DOS paths: preparing a path into its fully qualified upper-case form, and 8.3 names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

inline constexpr std::size_t MAX_PREPARED_PATH = 129;
// The drive the program runs on; its current directory is the root.
inline constexpr char CURRENT_DRIVE = 'C';

struct PreparedPath {
  std::string text;       // e.g. "C:\QX\WORK\QXWHOSON.DAT"
  bool wildcard = false;  // the last part holds '*' or '?'

  char drive() const { return text[0]; }
  // "C:\QX\WORK\" for "C:\QX\WORK\QXWHOSON.DAT": everything up to and including the last '\'.
  std::string_view directoryPart() const;
  // "QXWHOSON.DAT".
  std::string_view lastPart() const;
};

// Prepares `path`; raises RunError BAD_FILE_NAME for a bad name, DEVICE_UNAVAILABLE for a
// relative path on another drive.
PreparedPath normalizePath(std::string_view path);

// `name` in DOS's upper case: the letters a to z become A to Z, every other byte stays.
std::string upperCase(std::string_view name);

// True when `name` is a valid DOS 8.3 name (1 to 8 characters, optionally a dot and 1 to 3
// more, none of them forbidden), in either case: only such host names are visible to DOS.
bool isValidShortName(std::string_view name);

// A DOS pattern ('*' and '?' as DOS matches them: separately in the name and the extension),
// made ready once to be matched against many names.
class ShortNamePattern {
 public:
  explicit ShortNamePattern(std::string_view pattern);
  // True when `name` is a valid 8.3 name that the pattern matches, without regard to case.
  bool matches(std::string_view name) const;

 private:
  // The pattern's name and extension fields, 8 and 3 positions: '?' for any character, a blank
  // for the padding after a shorter field, the other characters in upper case.
  char fields_[11] = {};
  bool valid_ = false;  // a pattern that does not fit 8.3 matches nothing
};

// ShortNamePattern(pattern).matches(name).
bool matchesPattern(std::string_view pattern, std::string_view name);

}  // namespace vantrel
