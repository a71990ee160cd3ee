// The merge's host calls and nothing else, to measure what they cost without the splitting: the
// same reads of the caller list and the same writes and syncs of the log, block for block.
// Usage: merge_calls CALLERS LOG LOG_BYTES [--writes-only]
// Appends LOG_BYTES bytes to LOG (which must exist) as the merge does: the log's last bytes read
// once to find its end, its descriptor set to write at its end (fcntl F_GETFL, then F_SETFL with
// O_APPEND; the writes keep their offsets), each 512-byte block of CALLERS read in turn until a
// read gives nothing and its cache let go behind the reads a mebibyte at a time (posix_fadvise
// POSIX_FADV_DONTNEED), the log written 512 bytes at a time as the input is read (LOG_BYTES spread
// evenly over it), its writeback started every mebibyte written, the last partial block written,
// one fsync; then the checks before the list would be deleted: the log's fstat, its lseek for a
// hole from where appending started and a stat of its name, and after the log's close the list's
// fstat.
// --writes-only leaves the reads out: the log's writes and syncs alone. Prints seconds=S, the
// time from the first open to the last close.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t BLOCK = 512;
constexpr std::uint64_t WRITEBACK_BYTES = std::uint64_t{1} << 20;
constexpr std::uint64_t SCAN_BYTES = 128;

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const bool writesOnly = argc == 5 && std::strcmp(argv[4], "--writes-only") == 0;
  if (argc != 4 && !writesOnly) {
    std::fprintf(stderr, "usage: merge_calls CALLERS LOG LOG_BYTES [--writes-only]\n");
    return 2;
  }
  const std::uint64_t logBytes = std::strtoull(argv[3], nullptr, 10);
  const double start = now();

  const int log = open(argv[2], O_RDWR | O_CLOEXEC);
  if (log < 0) fail("merge_calls: open log");
  struct stat info {};
  if (fstat(log, &info) != 0) fail("merge_calls: fstat log");
  auto logOffset = static_cast<std::uint64_t>(info.st_size);
  const auto appendStart = static_cast<off_t>(logOffset);
  char block[BLOCK] = {};
  if (!writesOnly && logOffset > 0) {
    const std::uint64_t from = logOffset > SCAN_BYTES ? logOffset - SCAN_BYTES : 0;
    if (pread(log, block, logOffset - from, static_cast<off_t>(from)) < 0)
      fail("merge_calls: pread log");
  }
  const int status = fcntl(log, F_GETFL);
  if (status < 0 || fcntl(log, F_SETFL, status | O_APPEND) != 0) fail("merge_calls: fcntl log");

  std::uint64_t written = 0;
  std::uint64_t unsynced = 0;
  // Writes the full blocks of the log that are due once `due` bytes of it are made.
  const auto writeDue = [&](std::uint64_t due) {
    while (written + BLOCK <= due) {
      if (pwrite(log, block, BLOCK, static_cast<off_t>(logOffset)) != BLOCK)
        fail("merge_calls: pwrite");
      logOffset += BLOCK;
      written += BLOCK;
      if ((unsynced += BLOCK) == WRITEBACK_BYTES) {
        unsynced = 0;
        sync_file_range(log, static_cast<off_t>(logOffset - WRITEBACK_BYTES),
                        static_cast<off_t>(WRITEBACK_BYTES), SYNC_FILE_RANGE_WRITE);
      }
    }
  };

  int in = -1;
  if (writesOnly) {
    writeDue(logBytes);
  } else {
    in = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (in < 0) fail("merge_calls: open callers");
    if (fstat(in, &info) != 0) fail("merge_calls: fstat callers");
    const auto inputBytes = static_cast<std::uint64_t>(info.st_size);
    std::uint64_t inputOffset = 0;
    for (;;) {
      const ssize_t got = pread(in, block, BLOCK, static_cast<off_t>(inputOffset));
      if (got < 0) fail("merge_calls: pread callers");
      if (got == 0) break;
      const std::uint64_t readFrom = inputOffset;
      inputOffset += static_cast<std::uint64_t>(got);
      constexpr std::uint64_t MIB = std::uint64_t{1} << 20;
      if (readFrom / MIB != inputOffset / MIB) {
        const std::uint64_t to = inputOffset / MIB * MIB;
        posix_fadvise(in, static_cast<off_t>(to - MIB), static_cast<off_t>(MIB),
                      POSIX_FADV_DONTNEED);
      }
      // The log's text grows with the input read: its blocks fall due in the same proportion.
      const auto due = static_cast<std::uint64_t>(static_cast<long double>(logBytes) *
                                                  static_cast<long double>(inputOffset) /
                                                  static_cast<long double>(inputBytes));
      writeDue(due);
    }
    writeDue(logBytes);
  }
  if (logBytes > written) {
    const auto rest = static_cast<std::size_t>(logBytes - written);
    if (pwrite(log, block, rest, static_cast<off_t>(logOffset)) != static_cast<ssize_t>(rest))
      fail("merge_calls: pwrite");
  }
  if (fsync(log) != 0) fail("merge_calls: fsync");
  if (!writesOnly) {
    if (fstat(log, &info) != 0) fail("merge_calls: fstat log");
    if (logBytes > 0 && lseek(log, appendStart, SEEK_HOLE) < 0) fail("merge_calls: lseek log");
    if (stat(argv[2], &info) != 0) fail("merge_calls: stat log");
  }
  if (close(log) != 0) fail("merge_calls: close");
  if (in >= 0) {
    if (fstat(in, &info) != 0) fail("merge_calls: fstat callers");
    close(in);
  }
  std::printf("seconds=%.6f\n", now() - start);
  return 0;
}
