// What reached a file as it was deleted: bytes a writer added after the file's last check and
// before its removal, put back under its name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/channels/channel_file.h"
#include "files/dos/dos_drive.h"

namespace vantrel {

// To be called once the file that `held` is still open on has been deleted, after it was read up
// to `readLength`: looks at its length once more, and puts what lies beyond `readLength` back
// under `path`, the DOS path whose match `hostPath` was deleted. The bytes go, as they are, to
// the end of the file found under `path` (one made meanwhile), or else into a new file
// `hostPath`, put on stable storage with its directory entry. When the length cannot be looked
// at, nothing tells what came: the whole file goes back, and the failure is raised all the same,
// so that the next run appends it again. Raises RunError with its reason; bytes that were not put
// back are lost then, and the reason says so.
//
// What no look can catch: a writer that keeps the file open and writes to it after this look
// writes into a file that has no name any more; those bytes are lost with it.
void putBackLateBytes(DosDrive& drive, const ChannelFile& held, std::uint64_t readLength,
                      std::string_view path, const std::string& hostPath);

}  // namespace vantrel
