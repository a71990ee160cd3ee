#include "files/channels/late_bytes.h"

#include <array>
#include <cerrno>
#include <optional>
#include <span>

#include "common/run_error.h"
#include "files/dos/host_errors.h"

namespace vantrel {
namespace {

std::string directoryOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? std::string() : hostPath.substr(0, slash);
}

// `error` again, its reason told as part of `what` was lost.
RunError lost(const RunError& error, const std::string& what) {
  const FailureReason* reason = error.reason();
  RunError told(error.number());
  told.withReason(what + ": " + (reason != nullptr ? reason->text : error.message()));
  if (reason != nullptr && !reason->hostPath.empty()) told.withHostPath(reason->hostPath);
  return told;
}

// The file the bytes go back to, open for appending (each write at its end as it is then).
struct Target {
  HostFile file;
  std::string hostPath;
  bool created = false;
};

// Every later write of `target` at its end; closed again when that cannot be.
void toTheEnd(HostFileSystem& host, const Target& target) {
  try {
    host.writeAtEndFromHere(target.file);
  } catch (const HostError& error) {
    try {
      host.closeFile(target.file);
    } catch (const HostError&) {
      // The failure below says more.
    }
    throw toRunError(FileOperation::OpenAppend, error).withHostPath(target.hostPath);
  }
}

// The file found under `path` (one the board made meanwhile), or else a new one `hostPath` made
// like `held`, the file it replaces; the one made under that name between the look and the
// creation, if it comes to that.
Target openTarget(DosDrive& drive, std::string_view path, const std::string& hostPath,
                  const ChannelFile& held) {
  HostFileSystem& host = drive.host();
  const DosLookup found = drive.lookUp(normalizePath(path));
  if (!found.walk.hostDir) throw found.walk.failure(err::PATH_NOT_FOUND);
  Target target{{}, found.entries.empty() ? hostPath : found.entries.front().hostPath, false};
  if (found.entries.empty()) {
    try {
      target.file = host.createFileLike(target.hostPath, held.handle());
      target.created = true;
      toTheEnd(host, target);
      return target;
    } catch (const HostError& error) {
      if (error.code != EEXIST)
        throw toRunError(FileOperation::CreateAppend, error).withHostPath(target.hostPath);
    }
  }
  target.file = onHost(FileOperation::OpenAppend, target.hostPath,
                       [&] { return host.openFile(target.hostPath, OpenMode::ReadWrite); });
  toTheEnd(host, target);
  return target;
}

// Appends what `held` holds from `from` on to the file the bytes go back to: at its end as it is
// at each write, so that a record another process appends meanwhile is never overwritten.
void copyBack(DosDrive& drive, const ChannelFile& held, std::uint64_t from, std::string_view path,
              const std::string& hostPath) {
  HostFileSystem& host = drive.host();
  const Target target = openTarget(drive, path, hostPath, held);
  const HostFile opened = target.file;
  ChannelFile file(host, opened, {"", std::string(path), target.hostPath});
  std::array<char, CHANNEL_BUFFER_BYTES> buffer{};
  for (;;) {
    const std::size_t got = onHost(FileOperation::Read, target.hostPath,
                                   [&] { return held.host().readAt(held.handle(), from, buffer); });
    if (got == 0) break;
    // Opened for appending: the offset is not used.
    onHost(FileOperation::Write, target.hostPath, [&] {
      host.writeAt(opened, 0, std::span(buffer).first(got));
      return 0;
    });
    from += got;
  }
  // On the disk as the log is: its data, and its name when it was made here.
  onHost(FileOperation::Close, target.hostPath, [&] {
    host.syncFile(opened);
    if (target.created) host.syncDirectory(directoryOf(target.hostPath));
    file.close();
    return 0;
  });
}

}  // namespace

void putBackLateBytes(DosDrive& drive, const ChannelFile& held, std::uint64_t readLength,
                      std::string_view path, const std::string& hostPath) try {
  std::uint64_t from = readLength;
  std::string what;
  std::optional<RunError> unknown;
  try {
    const std::uint64_t length = held.host().fileSize(held.handle());
    if (length <= readLength) return;
    what = std::to_string(length - readLength) +
           " bytes that reached it during its deletion could not be put back";
  } catch (const HostError& error) {
    // Without its length nothing tells what came meanwhile: all of it goes back.
    from = 0;
    const std::string unlooked = "after its deletion its length could not be looked at again (" +
                                 hostReasonText(error.code) + ")";
    unknown.emplace(toRunError(FileOperation::Read, error).number());
    unknown->withReason(unlooked + ": put back whole for the next run").withHostPath(hostPath);
    what = unlooked + ", and it could not be put back";
  }
  try {
    copyBack(drive, held, from, path, hostPath);
  } catch (const RunError& error) {
    throw lost(error, what);
  }
  if (unknown) throw *unknown;
} catch (RunError& error) {
  nameFailedFile(error, path);
  throw;
}

}  // namespace vantrel
