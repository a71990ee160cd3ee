// vantrel: deletes the board's stale files and merges its caller list into the caller log.
// Takes no arguments, reads no settings, always exits with status 0.
#include <unistd.h>

#include <csignal>
#include <new>

#include "cleanup/cleanup.h"
#include "common/standard_descriptors.h"
#include "console/posix_console_host.h"
#include "files/drive_lock.h"

int main() {
  using namespace vantrel;
  // Before anything is opened: no file of the drive may become standard input, output or error.
  openClosedStandardDescriptors();
  // A closed pipe on standard output loses the text; it must not end the run.
  std::signal(SIGPIPE, SIG_IGN);
  // The working directory stands for the drive; another run on it is waited for.
  const DriveLock lock(".");

  PosixConsoleHost host;
  ConsoleDevices devices = host.devices();
  TextConsole console(devices, host.startCursor());
  PosixFileSystem disk(".", currentRunAccount());
  DosDrive drive(disk);
  TextFiles files(drive);
  PosixStandardError standardError(STDERR_FILENO, host.displayFd());
  FailureReasonWriter reasons(standardError);

  auto untrapped = [&](const RunError& error) {
    // The cursor comes back first, so the failure text shows where the report ended.
    console.finish();
    endAfterUntrappedFailure(error, {*devices.output, files, devices.keyboard,
                                     host.inputIsConsole() && devices.output->isConsole()});
  };
  try {
    CleanupRun(console, drive, files, reasons).run();
    console.finish();
  } catch (const RunError& error) {
    untrapped(error);
  } catch (const std::bad_alloc&) {
    untrapped(RunError(err::OUT_OF_MEMORY));
  }
  host.restore();
  return 0;
}
