// vantrel: deletes the board's stale files and merges its caller list into the caller log.
// Without an argument the run starts at once and always exits with status 0; the few options
// answer without touching the drive, the terminal or the screen.
#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <new>
#include <optional>
#include <string>

#include "cleanup/cleanup.h"
#include "cleanup/command_line.h"
#include "cleanup/dry_run.h"
#include "common/memory_reserve.h"
#include "common/standard_descriptors.h"
#include "console/posix_console_host.h"
#include "files/drive_lock.h"
#include "files/overlapping_file_system.h"
#include "files/posix_file_system.h"

namespace vantrel {
namespace {

// `memoryKept`: whether the reserve for the end of a run without memory could be set aside.
void run(bool memoryKept) {
  // The working directory stands for the drive; another run on it is waited for.
  const DriveLock lock(".");

  PosixConsoleHost host;
  ConsoleDevices devices = host.devices();
  PosixFileSystem disk(".", currentRunAccount());
  // The host reads the list ahead and writes the log behind while the merge splits its items.
  OverlappingFileSystem overlapped(disk, CHANNEL_BUFFER_BYTES, EOF_MARKER, OVERLAP_RING_BLOCKS);
  DosDrive drive(overlapped);
  TextFiles files(drive);
  PosixStandardError standardError(STDERR_FILENO, host.displayFd());
  FailureReasonWriter reasons(standardError);
  // Made under the run's failure handling: a terminal of many cells may leave no memory for it.
  std::optional<TextConsole> console;

  auto untrapped = [&](const RunError& error) {
    // The cursor comes back first, so the failure text shows where the report ended.
    if (console) console->finish();
    endAfterUntrappedFailure(error, {*devices.output, files, devices.keyboard, *devices.clock,
                                     host.inputIsConsole() && devices.output->isConsole()});
  };
  if (!memoryKept) {
    untrapped(RunError(err::OUT_OF_MEMORY));
    host.restore();
    return;
  }
  try {
    console.emplace(devices, host.startCursor());
    CleanupRun(*console, drive, files, reasons).run();
    console->finish();
  } catch (const RunError& error) {
    untrapped(error);
  } catch (const std::bad_alloc&) {
    untrapped(RunError(err::OUT_OF_MEMORY));
  }
  host.restore();
}

// Who a run would be: the working directory and the account.
std::string dryRunHeading() {
  std::string directory = ".";
  if (char* cwd = getcwd(nullptr, 0)) {
    directory = cwd;
    free(cwd);
  }
  const uid_t uid = geteuid();
  const passwd* account = getpwuid(uid);
  std::string who = account != nullptr ? std::string(account->pw_name) + " (uid " : "(uid ";
  who += std::to_string(uid) + ")";
  return "vantrel " + std::string(VERSION) + " dry run in " + directory + " as " + who +
         ": nothing is deleted, created or written";
}

int dryRunMain() {
  PosixFileSystem disk(".", currentRunAccount());
  std::string text = dryRunHeading() + "\n";
  try {
    for (const std::string& line : dryRun(disk, disk)) text += line + "\n";
  } catch (const RunError& error) {
    text += "vantrel: the dry run failed: " + failureReasonText(error) + "\n";
  } catch (const std::bad_alloc&) {
    text += "vantrel: the dry run failed: Out of memory\n";
  }
  if (standardErrorShowsTheScreen()) {
    text +=
        "failure reasons: standard error is the terminal that shows the screen, so a run would "
        "write none there; send them elsewhere with 2>>FILE\n";
  }
  writeAll(STDOUT_FILENO, text);
  return 0;
}

}  // namespace
}  // namespace vantrel

int main(int argc, char* argv[]) {
  using namespace vantrel;
  // Before anything is opened: no file of the drive may become standard input, output or error.
  openClosedStandardDescriptors();
  // The end of a run that finds no memory must not need any.
  const bool memoryKept = keepMemoryForFailures();
  // A closed pipe on standard output loses the text; it must not end the run.
  std::signal(SIGPIPE, SIG_IGN);

  const CommandLine line = parseCommandLine(argc, argv);
  switch (line.command) {
    case Command::Help:
      writeAll(STDOUT_FILENO, usageText());
      return 0;
    case Command::Version:
      writeAll(STDOUT_FILENO, versionText());
      return 0;
    case Command::Refused:
      writeAll(STDERR_FILENO, line.complaint + "\n");
      return 2;
    case Command::DryRun:
      return dryRunMain();
    case Command::Run:
      break;
  }
  run(memoryKept);
  return 0;
}
