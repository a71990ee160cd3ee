// The caller list handed over to the log: once every record read from callers.tmp is safe in
// the log, the list is removed, or emptied for a process that waits to open it, so that each
// record the board writes reaches the log exactly once. The protocol and each window it closes
// are told in docs/live-board.md.
#pragma once

#include <string_view>

#include "files/channels/input_channel.h"
#include "files/dos/dos_drive.h"
#include "files/dos/file_deletion.h"

namespace vantrel {

// Hands over `list`, the file the input channel read `path` from (opened DenyAll and released
// still open), once the log holding its records is closed: its data and name on stable storage.
// Raises RunError, the list kept whole for the next run, when it is no longer the file read, is
// read-only or open on a channel, or another process got at it during the merge; and when bytes
// that reached it meanwhile could not be put back.
void handOverList(DosDrive& drive, const OpenPaths& open, ReleasedInput list,
                  std::string_view path);

// Why a list read without being held alone was not (the host's reason `notHeld`), for the
// reason lines and the dry run.
std::string unheldReason(int notHeld);

}  // namespace vantrel
