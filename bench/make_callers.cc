// Writes a caller list of whole lines, at most BYTES bytes, to FILE: the realistic shape, with
// --padded records whose fields are blank-padded to fixed widths, or with --lf the records of
// the realistic list of BYTES bytes with lines ended by LF alone.
// Usage: make_callers [--padded | --lf] BYTES FILE [SEED]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/caller_list.h"

int main(int argc, char** argv) {
  const bool padded = argc > 1 && std::strcmp(argv[1], "--padded") == 0;
  const bool lineFeeds = argc > 1 && std::strcmp(argv[1], "--lf") == 0;
  if (padded || lineFeeds) {
    --argc;
    ++argv;
  }
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: make_callers [--padded | --lf] BYTES FILE [SEED]\n");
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
  // The lines are counted with their CR LF, so that --lf gives the records of the same list.
  unsigned long long counted = 0;
  for (bool full = false; !full;) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) {
      line.clear();
      if (padded) {
        generator.appendPaddedLine(line);
      } else {
        generator.appendLine(line);
      }
      if (counted + line.size() > bytes) {
        full = true;
        break;
      }
      counted += line.size();
      if (lineFeeds) line.erase(line.size() - 2, 1);  // the CR of its CR LF
      chunk += line;
    }
    if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) {
      std::perror("make_callers");
      return 1;
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
