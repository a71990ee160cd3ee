// Bytes written whole to a descriptor: the one writer of the screen, standard output and
// standard error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Writes all of `bytes` to `fd`, retrying interrupted and partial writes; gives false when a
// write fails.
bool writeAll(int fd, std::string_view bytes);
// Writes `text` whole on standard output; when it cannot, the host's words for why.
std::optional<std::string> writeStandardOutput(std::string_view text);
// Writes `text` on standard error as far as it goes; a failure changes nothing.
void writeStandardError(std::string_view text);

}  // namespace vantrel
