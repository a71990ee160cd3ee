// PosixFileSystem::fileExtent: what the file is, and where its data has a hole.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/files/posix_calls.h"
#include "platform/files/posix_file_system.h"

namespace vantrel {

HostFileSystem::FileExtent PosixFileSystem::fileExtent(HostFile file, std::uint64_t offset) {
  struct stat info {};
  if (fstat(file.handle, &info) == -1) posix::failWithErrno();
  FileExtent extent;
  extent.identity = {static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size)};
  extent.holeAt = extent.identity.size;
  if (offset >= extent.identity.size ||
      offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return extent;
  }
  // The descriptor's position moves, which no other call uses: each read and write gives its
  // own offset.
  const off_t hole = lseek(file.handle, static_cast<off_t>(offset), SEEK_HOLE);
  if (hole >= 0) {
    extent.holeAt = static_cast<std::uint64_t>(hole);
  } else if (errno == ENXIO) {
    // Shortened since fstat: no data from `offset` on.
    extent.holeAt = offset;
  } else if (errno != EINVAL) {
    // EINVAL: a host that knows no SEEK_HOLE keeps no holes either.
    posix::failWithErrno();
  }
  return extent;
}

}  // namespace vantrel
