// Takes files out of the page cache, and nothing else of the machine's: each FILE's dirty pages
// are written back (fdatasync), then its cached pages let go (posix_fadvise POSIX_FADV_DONTNEED),
// so that its next read comes from the disk. A file another process has mapped or is writing may
// keep some pages; how many stay is counted (mincore) and printed.
// Usage: evict_cache FILE...
// Prints, per file: FILE cached_pages=N of=M (after the eviction).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

// Pages of the open file `fd` of `bytes` bytes that are in the cache, and how many it has.
bool countCached(int fd, off_t bytes, std::size_t& cached, std::size_t& pages) {
  cached = 0;
  pages = 0;
  if (bytes == 0) return true;
  const auto pageBytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const auto length = static_cast<std::size_t>(bytes);
  void* map = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return false;
  pages = (length + pageBytes - 1) / pageBytes;
  std::vector<unsigned char> resident(pages);
  const bool counted = mincore(map, length, resident.data()) == 0;
  munmap(map, length);
  for (unsigned char page : resident) cached += page & 1;
  return counted;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: evict_cache FILE...\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
      std::perror(argv[i]);
      status = 1;
      if (fd >= 0) close(fd);
      continue;
    }
    // Dirty pages are not let go: they are written first.
    if (fdatasync(fd) != 0) std::perror("evict_cache: fdatasync");
    const int advice = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    if (advice != 0) {
      std::fprintf(stderr, "evict_cache: posix_fadvise %s: error %d\n", argv[i], advice);
      status = 1;
    }
    std::size_t cached = 0;
    std::size_t pages = 0;
    if (!countCached(fd, info.st_size, cached, pages)) {
      std::perror("evict_cache: mincore");
      status = 1;
    }
    std::printf("%s cached_pages=%zu of=%zu\n", argv[i], cached, pages);
    close(fd);
  }
  return status;
}
