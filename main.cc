// vantrel: deletes the board's stale files and merges its caller list into the caller log.
// Without an argument the run starts at once and exits with status 0 (75 when another run held
// the drive for longer than it waits); the few options answer without touching the drive, the
// terminal or the screen.
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cleanup/cleanup.h"
#include "cleanup/command_line.h"
#include "cleanup/dry_run.h"
#include "cleanup/run_identity.h"
#include "common/memory_reserve.h"
#include "common/printable_text.h"
#include "files/dos/board_account.h"
#include "files/overlap/overlapping_file_system.h"
#include "platform/platform.h"

namespace vantrel {
namespace {

// The working directory stands for the drive; the board's account owns the first of these.
constexpr std::string_view BOARD_DIRECTORIES[] = {QX_DIRECTORY_PATH, QX_WORK_DIRECTORY_PATH};

// The last part of host path `path`.
std::string lastName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Who the run is, taken from the board's directories that `drive` then holds, before anything
// in them is opened. They are looked at with the strictest rules this account can have (never
// through a link those rules do not trust), for their kinds and owners alone; each is held once,
// the directory DOS takes for its name by the descriptor its look opened, or held as missing,
// and then nothing inside it; whose drive it is is read from the directories held. A dry run
// only looks.
RunIdentity takeIdentity(DriveRoot& drive, AccountHost& accounts, bool dryRun) {
  PosixFileSystem probe(drive, accounts.privileged() ? RunRights::privileged()
                                                     : RunRights::otherAccount(accounts.user()));
  if (dryRun) probe.onlyLook();
  probe.onlyKinds();
  DosDrive dos(probe);
  std::string parent;
  const BoardAccount board = findBoardAccount(
      dos, BOARD_DIRECTORIES,
      [&](std::string_view name, const DosEntry* found) -> std::optional<HostAttributes> {
        OpenedDirectory held;
        if (found != nullptr) {
          try {
            held = probe.openDirectory(found->hostPath);
          } catch (const HostError&) {
            // Gone, or no directory any more, since DOS saw it: none.
          }
        }
        const std::string heldName =
            found != nullptr ? lastName(found->hostPath) : std::string(name);
        std::optional<HostAttributes> seen = drive.hold(parent, heldName, std::move(held));
        if (found != nullptr) parent = found->hostPath;
        return seen;
      });
  return takeRunIdentity(accounts, board);
}

// `memoryKept`: whether the reserve for the end of a run without memory could be set aside.
int run(bool memoryKept, unsigned waitSeconds) {
  DriveRoot root(".");
  PosixAccountHost accounts;
  const RunIdentity identity = takeIdentity(root, accounts, false);
  if (identity.way == RunIdentity::Way::KeptPrivilege) {
    // The accounts' names come from the host's account database.
    writeStandardError(printableText("vantrel: running as " + identity.description(accounts) +
                                     ", so only root's links in root's own directories are "
                                     "followed") +
                       "\n");
  }
  // Another run on the drive is waited for, and given up on: nothing is done, not even the
  // screen cleared.
  const DriveLock lock(".", waitSeconds);
  if (lock.gaveUp()) return EXIT_GAVE_UP;

  PosixConsoleHost host;
  ConsoleDevices devices = host.devices();
  PosixFileSystem disk(root, identity.rights);
  // The host reads the list ahead and writes the log behind while the merge splits its items.
  OverlappingFileSystem overlapped(disk, OVERLAP_RING_BLOCKS, nameThisThread);
  DosDrive drive(overlapped);
  drive.walkOnce();  // the board's directories are held
  TextFiles files(drive);
  PosixStandardError standardError(host.standardErrorFd(), host.displayFd());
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
    return 0;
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
  return 0;
}

// Who a run would be: the working directory and the account.
std::string dryRunHeading(const RunIdentity& identity, AccountHost& accounts) {
  const std::string directory = workingDirectory();
  return "vantrel " + std::string(VERSION) + " dry run in " + directory + " as " +
         identity.description(accounts) + ": nothing is deleted, created or written";
}

// Writes `text` whole on standard output; when it cannot, says why on standard error: 1.
int writeOutput(std::string_view text) {
  const std::optional<std::string> failed = writeStandardOutput(text);
  if (!failed) return 0;
  writeStandardError("vantrel: write error: " + *failed + "\n");
  return 1;
}

int dryRunMain() {
  // The dry run takes the rights the run would take, and looks with them.
  DriveRoot root(".");
  PosixAccountHost accounts;
  const RunIdentity identity = takeIdentity(root, accounts, true);
  PosixFileSystem disk(root, identity.rights);
  std::vector<std::string> lines = {dryRunHeading(identity, accounts)};
  try {
    for (std::string& line : dryRun(disk, disk)) lines.push_back(std::move(line));
  } catch (const RunError& error) {
    lines.push_back("vantrel: the dry run failed: " + failureReasonText(error));
  } catch (const std::bad_alloc&) {
    lines.push_back("vantrel: the dry run failed: Out of memory");
  }
  if (standardErrorShowsTheScreen()) {
    lines.push_back(
        "failure reasons: standard error is the terminal that shows the screen, so a run would "
        "write none there; send them elsewhere with 2>>FILE");
  }
  // Host names may hold any byte, a line end too: each line is escaped whole before its own line
  // end, so none reaches a terminal raw and none can start a line of its own.
  std::string text;
  for (const std::string& line : lines) text += printableText(line) + "\n";
  return writeOutput(text);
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
  ignoreClosedPipes();

  const CommandLine line = parseCommandLine(argc, argv);
  switch (line.command) {
    case Command::Help:
      return writeOutput(usageText());
    case Command::Version:
      return writeOutput(versionText());
    case Command::Refused:
      writeStandardError(line.complaint + "\n");
      return 2;
    case Command::DryRun:
      return dryRunMain();
    case Command::Run:
      break;
  }
  return run(memoryKept, line.waitSeconds);
}
