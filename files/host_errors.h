// The one place where host error codes become the program's run-time errors.
#pragma once

#include "common/run_error.h"
#include "files/host_file_system.h"

namespace vantrel {

// The file-layer operation a host failure struck; the same host code can mean different
// run-time errors in different operations (a missing entry is 53 in one and 76 in another).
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

// The RunError for host failure `error` during `operation`.
RunError toRunError(FileOperation operation, const HostError& error);

}  // namespace vantrel
