#include "files/dos/host_errors.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace vantrel {
namespace {

using Op = FileOperation;

// A set of operations, one bit each.
using OpSet = unsigned;

constexpr OpSet bit(Op op) {
  return 1u << static_cast<unsigned>(op);
}
constexpr OpSet ops(std::initializer_list<Op> list) {
  OpSet set = 0;
  for (Op op : list) set |= bit(op);
  return set;
}
constexpr OpSet ALL_OPS = ~0u;
constexpr OpSet OPENS = ops({Op::OpenInput, Op::OpenAppend, Op::CreateAppend});
constexpr OpSet WRITES = ops({Op::Write, Op::Close});

struct Row {
  OpSet operations;
  int hostCode;
  int number;
};

// The first row naming the operation and the host code decides.
constexpr std::array ROWS{
    // Device-level failures strike any operation alike.
    Row{ALL_OPS, EROFS, err::PERMISSION_DENIED},    // the medium is write-protected
    Row{ALL_OPS, EBUSY, err::PERMISSION_DENIED},    // in use elsewhere: a sharing violation
    Row{ALL_OPS, ETXTBSY, err::PERMISSION_DENIED},  // a running program's file: sharing
    Row{ALL_OPS, EAGAIN, err::PERMISSION_DENIED},   // held by another's lock or lease
    Row{ALL_OPS, HostError::IN_USE, err::PERMISSION_DENIED},  // open in another process
    Row{ALL_OPS, ENXIO, err::DEVICE_UNAVAILABLE},             // no such unit behind the file
    Row{ALL_OPS, ENODEV, err::DEVICE_UNAVAILABLE},            // no such device
    Row{ALL_OPS, ENOMEDIUM, err::DISK_NOT_READY},      // a removable drive with no medium in it
    Row{ALL_OPS, EMEDIUMTYPE, err::DISK_MEDIA_ERROR},  // a medium the drive cannot read
    Row{ALL_OPS, EIO, err::DEVICE_IO_ERROR},           // the drive failed to read or write
    Row{ALL_OPS, EREMOTEIO, err::DEVICE_IO_ERROR},     // the same on a remote drive

    // A missing entry. Looking up and deleting: the file is not there. Opening for input after the
    // directory was found: the file is missing. Opening for append or creating: the directory
    // vanished (a missing file is created, not reported).
    Row{ops({Op::Search, Op::Delete, Op::OpenInput}), ENOENT, err::FILE_NOT_FOUND},
    Row{ops({Op::Search, Op::Delete, Op::OpenInput}), ENOTDIR, err::FILE_NOT_FOUND},
    Row{ops({Op::OpenAppend, Op::CreateAppend}), ENOENT, err::PATH_NOT_FOUND},
    Row{ops({Op::OpenAppend, Op::CreateAppend}), ENOTDIR, err::PATH_NOT_FOUND},

    // Access denied: a read-only file or directory, or a file the host will not let us touch.
    Row{ops({Op::Delete}) | OPENS, EACCES, err::PATH_FILE_ACCESS_ERROR},
    Row{ops({Op::Delete}) | OPENS, EPERM, err::PATH_FILE_ACCESS_ERROR},
    Row{ops({Op::Delete}) | OPENS, HostError::BOARD_CANNOT_READ, err::PATH_FILE_ACCESS_ERROR},
    Row{ops({Op::Delete}) | OPENS, HostError::BOARD_CANNOT_WRITE, err::PATH_FILE_ACCESS_ERROR},
    Row{ops({Op::Delete}) | OPENS, HostError::BOARD_CANNOT_CREATE, err::PATH_FILE_ACCESS_ERROR},
    Row{ops({Op::Delete}) | OPENS, HostError::BOARD_CANNOT_DELETE, err::PATH_FILE_ACCESS_ERROR},

    // The disk is full: while writing it is "Disk full"; while creating, the directory has no
    // free entry (quota of files used up counts alike).
    Row{WRITES, ENOSPC, err::DISK_FULL},
    Row{WRITES, EDQUOT, err::DISK_FULL},
    Row{WRITES, EFBIG, err::DISK_FULL},  // the file may grow no further
    Row{WRITES, HostError::SHORT_WRITE, err::DISK_FULL},
    Row{ops({Op::CreateAppend}), ENOSPC, err::TOO_MANY_FILES},
    Row{ops({Op::CreateAppend}), EDQUOT, err::TOO_MANY_FILES},

    // No free file handle: for input that is "File not found"; append knows it as access error.
    Row{ops({Op::OpenInput}), EMFILE, err::FILE_NOT_FOUND},
    Row{ops({Op::OpenInput}), ENFILE, err::FILE_NOT_FOUND},
    Row{ops({Op::OpenAppend, Op::CreateAppend}), EMFILE, err::PATH_FILE_ACCESS_ERROR},
    Row{ops({Op::OpenAppend, Op::CreateAppend}), ENFILE, err::PATH_FILE_ACCESS_ERROR},

    // A directory, FIFO, socket or device under the name: not a file that can be opened.
    Row{ops({Op::OpenInput}), HostError::NOT_REGULAR_FILE, err::FILE_NOT_FOUND},
    Row{ops({Op::OpenAppend}), HostError::NOT_REGULAR_FILE, err::PATH_FILE_ACCESS_ERROR},
};

// What any other failure of each operation is.
int otherFailure(Op op) {
  switch (op) {
    case Op::Search:  // nothing matches, for whatever reason
    case Op::Delete:  // deletion failed in some other way
    case Op::OpenInput:
      return err::FILE_NOT_FOUND;
    case Op::OpenAppend:
    case Op::CreateAppend:
    case Op::Position:
    case Op::Read:
    case Op::Write:
    case Op::Close:
      return err::PATH_FILE_ACCESS_ERROR;
  }
  return err::PATH_FILE_ACCESS_ERROR;
}

}  // namespace

void nameFailedFile(RunError& error, std::string_view dosPath) {
  error.withDosPath(dosPath).withReason(error.message());
}

RunError fileMissing(std::string_view hostPath) {
  RunError error(err::FILE_NOT_FOUND);
  error.withReason(hostReasonText(ENOENT)).withHostPath(hostPath).asFileMissing();
  return error;
}

std::string hostReasonText(int code) {
  switch (code) {
    case HostError::NOT_REGULAR_FILE:
      return "not a regular file";
    case HostError::SHORT_WRITE:
      return "the disk took only part of a block (disk full)";
    case HostError::SEVERAL_NAMES:
      return "a file with a second name (a hard link), which this run does not open: the "
             "other name may be another account's file";
    case HostError::UNFOLLOWED_LINK:
      return "a symbolic link that another account may have made or moved, which this run "
             "does not follow";
    case HostError::DANGLING_LINK:
      return "a symbolic link that leads nowhere, which a new file is never made through";
    case HostError::IN_USE:
      return "another process has it open (a sharing violation)";
    case HostError::BOARD_CANNOT_READ:
      return "the board's account could not read it (by its owner, group and mode), so this run "
             "does not";
    case HostError::BOARD_CANNOT_WRITE:
      return "the board's account could not write it (by its owner, group and mode), so this run "
             "does not";
    case HostError::BOARD_CANNOT_CREATE:
      return "the board's account could not create a file in its directory (by the directory's "
             "owner, group and mode), so this run does not";
    case HostError::BOARD_CANNOT_DELETE:
      return "the board's account could not delete it (by its directory's owner, group and mode, "
             "and the sticky bit's rule), so this run does not";
    case HostError::NOT_GIVEN_AWAY:
      return "the new file could not be given to the board's account (the owner of its "
             "directory), so it was not made";
    default:
      // The program never sets a locale, so these are the C library's English words.
      return std::strerror(code);
  }
}

RunError toRunError(FileOperation operation, const HostError& error) {
  int number = otherFailure(operation);
  for (const Row& row : ROWS) {
    if ((row.operations & bit(operation)) != 0 && row.hostCode == error.code) {
      number = row.number;
      break;
    }
  }
  RunError failure(number);
  failure.withReason(hostReasonText(error.code));
  // Removing or opening the file itself after its directory was read: it went meanwhile.
  const bool onTheFile = operation == Op::Delete || operation == Op::OpenInput;
  if (onTheFile && error.code == ENOENT) failure.asFileMissing();
  return failure;
}

}  // namespace vantrel
