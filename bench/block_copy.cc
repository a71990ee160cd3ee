// The limit of a copy under the 512-byte block rule: read a block, write it, until the end,
// with no parsing. Usage: block_copy INPUT OUTPUT [--sync]. OUTPUT is appended to (created when
// missing); --sync puts it on stable storage before closing, as closing the caller log does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--sync") != 0)) {
    std::fprintf(stderr, "usage: block_copy INPUT OUTPUT [--sync]\n");
    return 2;
  }
  const int in = open(argv[1], O_RDONLY | O_CLOEXEC);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (in < 0 || out < 0) {
    std::perror("block_copy: open");
    return 1;
  }
  char block[512];
  for (;;) {
    const ssize_t got = read(in, block, sizeof block);
    if (got < 0) {
      std::perror("block_copy: read");
      return 1;
    }
    if (got == 0) break;
    if (write(out, block, static_cast<std::size_t>(got)) != got) {
      std::perror("block_copy: write");
      return 1;
    }
  }
  if (argc == 4 && fsync(out) != 0) {
    std::perror("block_copy: fsync");
    return 1;
  }
  close(in);
  return close(out) == 0 ? 0 : 1;
}
