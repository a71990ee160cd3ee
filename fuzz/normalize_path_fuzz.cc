// Arbitrary paths prepared. A prepared path is rooted (drive, colon, backslash), upper-case, at
// most 129 characters, and holds no "." or ".." part, no empty directory part, no slash, no
// control character and no forbidden character; only its last part may hold a wildcard, and
// the wildcard flag says whether it does. Preparing it again changes nothing. A path that
// cannot be prepared fails only as a bad name or an unavailable device.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/run_error.h"
#include "files/dos/dos_path.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  vantrel::PreparedPath prepared;
  try {
    prepared = vantrel::normalizePath(path);
  } catch (const vantrel::RunError& error) {
    check(error.number() == vantrel::err::BAD_FILE_NAME ||
          error.number() == vantrel::err::DEVICE_UNAVAILABLE);
    return 0;
  }
  const std::string& text = prepared.text;
  check(text.size() >= 3 && text.size() <= vantrel::MAX_PREPARED_PATH);
  check(text[1] == ':' && text[2] == '\\');
  std::string_view rest = std::string_view(text).substr(3);
  for (char c : text) check(c < 'a' || c > 'z');
  for (char c : rest) {
    check(static_cast<unsigned char>(c) >= 32 && c != '/' && c != ':');
    check(std::string_view("\"+,;<=>[]|").find(c) == std::string_view::npos);
  }
  bool wildcard = false;
  for (;;) {
    const std::size_t end = rest.find('\\');
    const std::string_view part = rest.substr(0, end);
    const bool last = end == std::string_view::npos;
    check(part != "." && part != "..");
    check(last || !part.empty());
    check(part.find('.') == part.rfind('.'));
    const bool hasWildcard = part.find_first_of("*?") != std::string_view::npos;
    check(last || !hasWildcard);
    if (last) {
      wildcard = hasWildcard;
      break;
    }
    rest.remove_prefix(end + 1);
  }
  check(prepared.wildcard == wildcard);
  const vantrel::PreparedPath again = vantrel::normalizePath(text);
  check(again.text == text && again.wildcard == wildcard);
  return 0;
}
