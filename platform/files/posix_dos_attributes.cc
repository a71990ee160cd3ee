#include "platform/files/posix_dos_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstddef>

#include "platform/files/posix_calls.h"

namespace vantrel {
namespace {

using posix::failWithErrno;
using posix::retrying;

// The DOS attributes recorded in user.DOSATTRIB: "0x" and hex digits, ended by a NUL or by the
// end of the value. Anything else records nothing.
unsigned parseDosAttributes(const std::string& value) {
  if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
  unsigned bits = 0;
  std::size_t digits = 0;
  for (std::size_t i = 2; i < value.size() && value[i] != '\0'; ++i) {
    char c = value[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return 0;
    }
    if (++digits > 8) return 0;
    bits = bits << 4 | digit;
  }
  return digits == 0 ? 0 : bits;
}

// The value of user.DOSATTRIB as `get` reads it (getxattr's arguments but the file); empty when
// there is none, when the file system keeps no user attributes, or when reading them is not
// permitted (user attributes need read permission, which the owner-write bit has nothing to do
// with).
template <typename Get>
std::string readDosAttribute(Get get) {
  static constexpr const char* NAME = "user.DOSATTRIB";
  for (;;) {
    ssize_t size = retrying([&] { return get(NAME, nullptr, 0); });
    if (size > 0) {
      std::string value(static_cast<std::size_t>(size), '\0');
      ssize_t got = retrying([&] { return get(NAME, value.data(), value.size()); });
      if (got >= 0) {
        value.resize(static_cast<std::size_t>(got));
        return value;
      }
      if (errno == ERANGE) continue;  // the value grew between the two calls
    }
    if (size == 0) return {};
    switch (errno) {
      case ENODATA:
      case ENOTSUP:
      case EACCES:
      case EPERM:
      case ENOENT:  // removed since it was looked at
        return {};
      default:
        failWithErrno();
    }
  }
}

}  // namespace

unsigned recordedDosAttributes(const std::string& path) {
  return parseDosAttributes(readDosAttribute([&](const char* name, void* value, std::size_t size) {
    return getxattr(path.c_str(), name, value, size);
  }));
}

unsigned recordedDosAttributesOf(int file) {
  return parseDosAttributes(readDosAttribute([&](const char* name, void* value, std::size_t size) {
    return fgetxattr(file, name, value, size);
  }));
}

}  // namespace vantrel
