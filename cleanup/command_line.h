// The program's arguments. Without any, the run starts at once.
#pragma once

#include <string>

#include "cleanup/run_constants.h"

namespace vantrel {

enum class Command {
  Run,      // no argument: the run
  DryRun,   // -n, --dry-run: tell what a run would do now, change nothing
  Help,     // -h, --help
  Version,  // -V, --version
  Refused,  // anything else: nothing is done
};

struct CommandLine {
  Command command = Command::Run;
  // For Refused: the line that says why, without its line end.
  std::string complaint;
  // -w, --wait=SECONDS: how long the run waits for another run on the drive.
  unsigned waitSeconds = DEFAULT_WAIT_SECONDS;
};

// Reads the arguments with getopt_long. Any argument that is not an option of the program refuses
// the whole command line; otherwise help wins over version, and both over the dry run.
CommandLine parseCommandLine(int argc, char* argv[]);

// What --help and --version print, each line ending in a line end.
std::string usageText();
std::string versionText();

}  // namespace vantrel
