// The built vantrel run headless (a new session without a terminal, standard output to a file),
// and the bytes such a run writes.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "support/temp_dir.h"
#include "support/tmux.h"

namespace vantrel::test {

// Runs vantrel in `dir/drive` with standard output in `dir/out` and standard error in `dir/err`;
// gives its exit status, -1 when it did not exit.
inline int runHeadless(const TempDir& dir) {
  const std::string command = "cd " + shellQuote((dir / "drive").string()) + " && setsid -w " +
                              shellQuote(VANTREL_BINARY) + " < /dev/null > ../out 2> ../err";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What standard output gets from a run whose stages `found` succeeded: the banner and one line
// per stage, each ending in CR LF, a success followed by the bell.
inline std::string headlessReport(std::initializer_list<int> found) {
  static const char* const FOUND[] = {"QXDOORS.DAT found, removing...",
                                      "QXMAIN.DAT found, removing...",
                                      "QXMESS.DAT found, removing...",
                                      "QXFILE.DAT found, removing...",
                                      "QXWHOSON.DAT found, removing...",
                                      "DOOR.SYS found, removing...",
                                      "callers.tmp found, appending to callers.log"};
  static const char* const NOT_FOUND[] = {"QXDOORS.DAT not found",  "QXMAIN.DAT not found      ",
                                          "QXMESS.DAT not found",   "QXFILE.DAT not found",
                                          "QXWHOSON.DAT not found", "DOOR.SYS not found",
                                          "Callers.Tmp not found"};
  std::string bytes = "Vantrel v1.7 (c) 2026 The Vantrel team\r\n";
  for (int stage = 1; stage <= 7; ++stage) {
    const bool success = std::find(found.begin(), found.end(), stage) != found.end();
    bytes += (success ? FOUND : NOT_FOUND)[stage - 1];
    bytes += success ? "\r\n\a" : "\r\n";
  }
  return bytes;
}

}  // namespace vantrel::test
