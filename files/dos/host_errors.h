// The one place where host error codes become the program's run-time errors.
#pragma once

#include <string>
#include <string_view>

#include "common/run_error.h"
#include "files/host/host_file_system.h"

namespace vantrel {

// The file-layer operation a host failure struck; the same host code can mean different
// run-time errors in different operations (a missing entry is FILE_NOT_FOUND in one and
// PATH_NOT_FOUND in another).
enum class FileOperation {
  Search,        // looking up directories and matching names
  Delete,        // removing a matched file
  OpenInput,     // openForInput's open
  OpenAppend,    // openForAppend's open of an existing file
  CreateAppend,  // openForAppend creating a missing file
  Position,      // openForAppend reading the end of the file
  Read,          // reading a block of an input channel
  Write,         // writing a block of an append channel
  Close,         // writing the rest, syncing and closing a channel
};

// The RunError for host failure `error` during `operation`, with the host's words for it as its
// reason; the caller adds the paths.
RunError toRunError(FileOperation operation, const HostError& error);

// Gives `error`, a failure of an operation on the file the program names `dosPath`, that path,
// and its message as its reason when nothing more precise was said.
void nameFailedFile(RunError& error, std::string_view dosPath);

// The failure of a file that is simply not in its directory; `hostPath`: where it would be.
RunError fileMissing(std::string_view hostPath);

// The host's words for failure `code`: strerror's, or the program's for the codes of HostError.
std::string hostReasonText(int code);

// Runs `call`, host calls of `operation` on the file at `hostPath`, and gives what it gives; a
// HostError it throws is raised as the RunError of `operation`, with that path.
template <typename Call>
auto onHost(FileOperation operation, std::string_view hostPath, Call call) {
  try {
    return call();
  } catch (const HostError& error) {
    throw toRunError(operation, error).withHostPath(hostPath);
  }
}

}  // namespace vantrel
