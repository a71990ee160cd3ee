// Writes a caller list of whole lines, at most BYTES bytes, to FILE: the realistic shape, or with
// --padded records whose fields are blank-padded to fixed widths.
// Usage: make_callers [--padded] BYTES FILE [SEED]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/caller_list.h"

int main(int argc, char** argv) {
  const bool padded = argc > 1 && std::strcmp(argv[1], "--padded") == 0;
  if (padded) {
    --argc;
    ++argv;
  }
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: make_callers [--padded] BYTES FILE [SEED]\n");
    return 2;
  }
  const unsigned long long bytes = std::strtoull(argv[1], nullptr, 10);
  const unsigned long long seed = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 7;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror("make_callers");
    return 1;
  }
  vantrel::test::CallerListGenerator generator(seed);
  std::string chunk;
  std::string line;
  unsigned long long written = 0;
  for (bool full = false; !full;) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) {
      line.clear();
      if (padded) {
        generator.appendPaddedLine(line);
      } else {
        generator.appendLine(line);
      }
      if (written + chunk.size() + line.size() > bytes) {
        full = true;
        break;
      }
      chunk += line;
    }
    if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) {
      std::perror("make_callers");
      return 1;
    }
    written += chunk.size();
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
