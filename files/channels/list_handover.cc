#include "files/channels/list_handover.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "common/run_error.h"
#include "files/channels/late_bytes.h"
#include "files/dos/host_errors.h"

namespace vantrel {
namespace {

RunError refused(std::string reason, const std::string& hostPath) {
  RunError error(err::PERMISSION_DENIED);
  error.withReason(std::move(reason)).withHostPath(hostPath);
  return error;
}

// Removes the name of the list held alone. An open that had found the name just before it went
// now waits for the removed file: it is let in, and once it has closed the file again what it
// wrote there goes back under the list's name. `regained`: the list was let go and held again,
// and may hold more than was read, which goes back too.
void removeHeld(DosDrive& drive, const ReleasedInput& list, const DosEntry& entry,
                std::string_view path, bool regained) {
  HostFileSystem& host = drive.host();
  const HostFile file = list.file.handle();
  onHost(FileOperation::Delete, entry.hostPath, [&] { host.removeOpenFile(entry.hostPath, file); });
  bool closed = true;
  if (host.sharing(file) != Sharing::Alone) {
    host.releaseAlone(file);
    closed = host.waitAlone(file);
    regained = true;
  }
  if (regained) putBackLateBytes(drive, list.file, list.read.size, path, entry.hostPath);
  if (!closed) {
    throw refused(
        "a process that opened it as it was deleted still has it open: what it writes from here "
        "on is lost",
        entry.hostPath);
  }
}

// Held alone from its opening on: nobody else had the list open, and another's open of it has
// waited since, so the file holds just what was read. Nobody waits: its name goes while it is
// still held. Somebody waits: removing it would hand that process a file without a name, so it
// is emptied instead, and what the process writes there is the next run's. The host let the
// waiting process in (its lease break time ran out): once it has closed the list, the list is
// held again, and holds what was read and what that process added.
void handOverHeld(DosDrive& drive, const ReleasedInput& list, const DosEntry& entry,
                  std::string_view path) {
  HostFileSystem& host = drive.host();
  const HostFile file = list.file.handle();
  switch (host.sharing(file)) {
    case Sharing::Alone:
      return removeHeld(drive, list, entry, path, false);
    case Sharing::Wanted:
      if (!list.writable) {
        throw refused(
            "another process waits to open it and this run may not empty it: kept for the next "
            "run, which appends it again",
            entry.hostPath);
      }
      onHost(FileOperation::Close, entry.hostPath, [&] {
        host.truncateFile(file, 0);
        host.syncFile(file);
      });
      if (!host.releaseAlone(file)) {
        throw refused(
            "emptied for another process that waited to open it, but the host ended the wait "
            "first: what that process wrote just then may be lost",
            entry.hostPath);
      }
      return;
    case Sharing::Unknown:
      break;
  }
  const bool regained = host.waitAlone(file);
  if (regained) {
    std::uint64_t length = 0;
    onHost(FileOperation::Read, entry.hostPath, [&] { length = host.fileSize(file); });
    if (length >= list.read.size) return removeHeld(drive, list, entry, path, true);
  }
  throw refused(
      "another process opened it during the merge and the host let it in before the merge was "
      "done (its lease break time ran out), and it " +
          std::string(regained ? "shortened it" : "still has it open") +
          ": kept for the next run, which appends it again",
      entry.hostPath);
}

// Not held: what was read may have grown since, and nothing tells who has the list open. It is
// removed if it is at least as long as read, and what lies beyond that goes back.
void handOverUnheld(DosDrive& drive, const ReleasedInput& list, const DosEntry& entry,
                    std::string_view path) {
  if (entry.identity.size < list.read.size) {
    throw RunError(err::PATH_FILE_ACCESS_ERROR)
        .withReason("it was shortened after it was read: kept for the next run; " +
                    unheldReason(list.notHeld))
        .withHostPath(entry.hostPath);
  }
  onHost(FileOperation::Delete, entry.hostPath,
         [&] { drive.host().removeOpenFile(entry.hostPath, list.file.handle()); });
  putBackLateBytes(drive, list.file, list.read.size, path, entry.hostPath);
}

}  // namespace

std::string unheldReason(int notHeld) {
  const std::string why = notHeld == EACCES || notHeld == EPERM ? "this run is not the list's owner"
                          : notHeld == EINVAL || notHeld == ENOSYS
                              ? "the drive's file system gives none"
                              : hostReasonText(notHeld);
  return "without a file lease (" + why + "), another process's use of it cannot be seen";
}

void handOverList(DosDrive& drive, const OpenPaths& open, ReleasedInput list,
                  std::string_view path) try {
  const DosEntry entry = fileToDelete(drive, open, path);
  const FileIdentity& read = list.read;
  if (entry.identity.device != read.device || entry.identity.inode != read.inode) {
    // A lease keeps others from opening the list, not from renaming another file over it.
    std::string reason = "it was replaced after it was read: kept for the next run";
    if (list.notHeld != 0) reason += "; " + unheldReason(list.notHeld);
    throw RunError(err::PATH_FILE_ACCESS_ERROR).withReason(reason).withHostPath(entry.hostPath);
  }
  if (list.notHeld == 0) return handOverHeld(drive, list, entry, path);
  handOverUnheld(drive, list, entry, path);
} catch (RunError& error) {
  nameFailedFile(error, path);
  throw;
}

}  // namespace vantrel
