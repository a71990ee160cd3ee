// The host file system as the file layer sees it: a handful of calls over one directory tree,
// the drive's root. Paths are host paths relative to that root, parts joined by '/'; "" is the
// root itself. Every call that fails throws HostError with the host's error code.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

struct HostError {
  // errno, or one of the codes below.
  int code;
  // An open found something that is not a regular file (directory, FIFO, socket, device).
  static constexpr int NOT_REGULAR_FILE = -1;
  // A write stored fewer bytes than asked (the disk is full).
  static constexpr int SHORT_WRITE = -2;
  // A run that trusts no hard link was to open a file that has more than one name.
  static constexpr int SEVERAL_NAMES = -3;
  // A run met a symbolic link that its rights do not trust, and did not follow it.
  static constexpr int UNFOLLOWED_LINK = -4;
  // A file the run created could not be given to the owner of its directory (the board's
  // account), so it was removed again.
  static constexpr int NOT_GIVEN_AWAY = -5;
  // A file was to be created where a symbolic link that leads nowhere stands.
  static constexpr int DANGLING_LINK = -6;
  // Another process has the file open: DOS file sharing's violation.
  static constexpr int IN_USE = -7;
  // A run not the board's own was to read, write, create or delete what the board's account
  // could not itself (RunRights::judgedAs).
  static constexpr int BOARD_CANNOT_READ = -8;
  static constexpr int BOARD_CANNOT_WRITE = -9;
  static constexpr int BOARD_CANNOT_CREATE = -10;
  static constexpr int BOARD_CANNOT_DELETE = -11;
};

// Whether other processes can get at a file the run holds alone (holdAlone).
enum class Sharing {
  // Held alone: no other process has it open, and another's open of it waits.
  Alone,
  // Still held alone, but another process waits to open it: it goes on once the run lets go.
  Wanted,
  // Not held, or no longer for certain: another process may have it open and be writing.
  Unknown,
};

enum class HostKind { Missing, Regular, Directory, Other };

// Which file an entry is, and its length: two entries with the same identity are the same file
// with the same length.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;

  bool operator==(const FileIdentity&) const = default;
};

struct HostAttributes {
  HostKind kind = HostKind::Missing;
  // A symbolic link the run does not follow: kind Other, for nobody can tell what it leads to.
  bool unfollowedLink = false;
  bool ownerWritable = true;
  std::uint32_t owner = 0;  // the owning account's user and group ids
  std::uint32_t group = 0;
  // The DOS attribute bits recorded in the extended attribute user.DOSATTRIB; 0 when there is none.
  unsigned dosAttributes = 0;
  FileIdentity identity;
};

enum class OpenMode { Read, ReadWrite };

// An open host file.
struct HostFile {
  int handle = -1;
};

// What a caller will do with an open file from here on (told by willUse).
struct FileUse {
  enum class Way {
    // Read from its start, block after block: each block one read of `blockBytes` at the offset
    // where the block before it ended, up to the end of the file or, with `endByte`, up to the
    // first block that holds it (the data ends there). Nothing writes to the file meanwhile, and
    // each byte is read once: the host need not keep what was read in its cache.
    ReadFromStart,
    // Written block after block, each write `blockBytes` at most, save a larger one now and then.
    WriteInBlocks,
  };
  Way way = Way::ReadFromStart;
  std::size_t blockBytes = 0;
  std::optional<char> endByte;  // for reading only

  static FileUse reading(std::size_t blockBytes, std::optional<char> endByte) {
    return {Way::ReadFromStart, blockBytes, endByte};
  }
  static FileUse writing(std::size_t blockBytes) {
    return {Way::WriteInBlocks, blockBytes, std::nullopt};
  }
  bool operator==(const FileUse&) const = default;
};

// Threads: the overlapping layer (files/overlap/overlapping_file_system.h) calls one implementation
// from four threads. The run's thread may make every call; a read-ahead thread makes only readAt,
// a write-behind thread only writeAt, writeAtEndFromHere and startWriteback, and its writeback
// thread only startWriteback, each on the one open file it serves. So those four may run at once
// with each other and with any call of the run's thread, on another file or the same one; the
// other calls come from the run's thread alone, and nothing runs on a file while closeFile closes
// it. Implementations allow for that.
class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;
  // The names in directory `dir`, without "." and "..", that `keep` holds to be kept, in the
  // host's order; `keep` sees each name once, while the directory is read.
  virtual std::vector<std::string> listDirectory(
      const std::string& dir, const std::function<bool(std::string_view)>& keep) = 0;
  // What is at `path`, following symbolic links; kind Missing when there is nothing (no throw).
  // A link the run does not follow is kind Other, with unfollowedLink.
  virtual HostAttributes attributes(const std::string& path) = 0;
  // Removes the entry `path`; a symbolic link is removed itself, never its target. A regular file
  // that another process has open is not removed: throws IN_USE. Where the host cannot tell (no
  // leases on its file system, a file of another account), it is removed all the same.
  virtual void removeFile(const std::string& path) = 0;
  // Removes the entry `path`, which names `file`, a file the run has open, with no look at who
  // else has it open (the caller has made its own): the entry is removed only if it still leads
  // to that file (ENOENT otherwise).
  virtual void removeOpenFile(const std::string& path, HostFile file) = 0;
  // Opens an existing regular file without blocking; anything else throws NOT_REGULAR_FILE.
  virtual HostFile openFile(const std::string& path, OpenMode mode) = 0;
  // Creates `path` as a new empty regular file, open for reading and writing; fails if it exists.
  virtual HostFile createFile(const std::string& path) = 0;
  // The same, the new file with the permissions of the open file `model` (and its owner and
  // group where the run may give them) from its creation on.
  virtual HostFile createFileLike(const std::string& path, HostFile model) = 0;
  // Reads up to buffer.size() bytes at `offset`; 0 at the end of the file. One host read.
  virtual std::size_t readAt(HostFile file, std::uint64_t offset, std::span<char> buffer) = 0;
  // Writes all of `bytes` at `offset` in one host write; stores fewer: throws SHORT_WRITE. A host
  // may make the write later (write behind): then its failure is thrown by a later writeAt,
  // writeAtEndFromHere, syncFile or closeFile of the file, and again by every one after it.
  virtual void writeAt(HostFile file, std::uint64_t offset, std::span<const char> bytes) = 0;
  // From here on every writeAt on `file` writes its bytes at the file's end, wherever the file
  // ends by then, whatever offset it names, still in one host write (as pwrite does on Linux on
  // a file opened for appending). Throws HostError.
  virtual void writeAtEndFromHere(HostFile file) = 0;
  // The file's length in bytes.
  virtual std::uint64_t fileSize(HostFile file) = 0;
  // Starts putting bytes [offset, offset + length) of the file on stable storage, without waiting
  // for them. Only a hint: it never fails, and only syncFile tells that the data is safe.
  virtual void startWriteback(HostFile file, std::uint64_t offset, std::uint64_t length) = 0;
  // Puts the file's data on stable storage, every write before it made; throws the failure of an
  // earlier write that was not told yet, or was (see writeAt).
  virtual void syncFile(HostFile file) = 0;
  // Puts directory `dir`'s entries on stable storage (after a file was created in it).
  virtual void syncDirectory(const std::string& dir) = 0;
  // Closes the file; the handle is released even when the close reports a failure. A file held
  // alone is let go.
  virtual void closeFile(HostFile file) = 0;
  // Shortens the file to `length` bytes.
  virtual void truncateFile(HostFile file, std::uint64_t length) = 0;

  // Holds the open file alone, with the host's file lease: from here until releaseAlone or
  // closeFile, another process's open of it waits for the run (at most the host's lease break
  // time). Throws IN_USE when another process has it open. Gives 0 when it is held, else the
  // host's reason why it cannot be (an errno: no leases on this file system, not the file's
  // owner); then nothing tells whether others open it. Here: ENOSYS.
  virtual int holdAlone(HostFile /*file*/) { return ENOSYS; }
  // Whether the file is still held alone, and whether another process waits for it.
  virtual Sharing sharing(HostFile /*file*/) { return Sharing::Unknown; }
  // Lets go of a file held alone, which stays open: a process that waits for it goes on. True
  // when it was held alone up to here.
  virtual bool releaseAlone(HostFile /*file*/) { return false; }
  // Waits, at most the host's lease break time, until no other process has the file open, and
  // then holds it alone. False when the time ran out or the host cannot tell.
  virtual bool waitAlone(HostFile /*file*/) { return false; }
  // Tells what the caller will do with `file` from here on, once per open file, so that a layer
  // may prepare for it. Only a hint: it never fails, and every later call on the file comes, and
  // means, what it would without it. Here it does nothing.
  virtual void willUse(HostFile /*file*/, const FileUse& /*use*/) {}
  // Tells that from here on the caller only looks (the dry run): it opens files for reading
  // alone, and asks HostPermissions::checkNames whether a file's names would refuse it. The host
  // then reads and lists so as to leave access times as they were, where it may, and opens a
  // file for reading whatever names it has. Here it does nothing.
  virtual void onlyLook() {}

  // Which file an open file is, and how far its data goes from `offset` on: `holeAt` is where
  // the first hole at or after `offset` begins (a range the host stores nothing for, read as
  // zeros), the file's length when there is none. A host that keeps no holes tells none.
  struct FileExtent {
    FileIdentity identity;
    std::uint64_t holeAt = 0;
  };
  virtual FileExtent fileExtent(HostFile file, std::uint64_t offset) = 0;
};

}  // namespace vantrel
