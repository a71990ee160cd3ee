#include "files/channels/append_channel.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/run_error.h"
#include "files/dos/host_errors.h"

namespace vantrel {

std::unique_ptr<AppendChannel> AppendChannel::open(DosDrive& drive, PreparedPath path,
                                                   std::string_view dosPath) {
  HostFileSystem& host = drive.host();
  const DosLookup found = drive.lookUp(path, FileOperation::OpenAppend);
  if (!found.walk.hostDir) throw found.walk.failure(err::PATH_NOT_FOUND);
  const std::string& directory = *found.walk.hostDir;
  const std::vector<DosEntry>& entries = found.entries;
  const bool create = entries.empty();
  std::string hostPath = create ? drive.newFileHostPath(directory, path) : entries.front().hostPath;
  ChannelNames names{std::move(path.text), std::string(dosPath), hostPath};
  HostFile opened;
  std::optional<std::string> createdIn;
  if (!create) {
    // The host may let a privileged user write a read-only file; DOS never does.
    if (entries.front().isReadOnly()) throw readOnlyFailure(entries.front());
    opened = onHost(FileOperation::OpenAppend, hostPath,
                    [&] { return host.openFile(hostPath, OpenMode::ReadWrite); });
  } else {
    opened =
        onHost(FileOperation::CreateAppend, hostPath, [&] { return host.createFile(hostPath); });
    createdIn = directory;
  }
  ChannelFile file(host, opened, std::move(names));
  std::unique_ptr<AppendChannel> channel =
      makeChannel<AppendChannel>(std::move(file), std::move(createdIn));
  if (!create) channel->found_ = entries.front().identity;
  try {
    channel->offset_ = channel->startOffset();
    channel->start_ = channel->offset_;
  } catch (const HostError& error) {
    throw toRunError(FileOperation::Position, error).withHostPath(hostPath);
  }
  // From there on the channel writes the file block by block.
  host.willUse(opened, FileUse::writing(CHANNEL_BUFFER_BYTES));
  // Appending at the file's end: every block goes at its end, wherever that is by then.
  if (channel->start_ == channel->sizeAtOpen_) {
    try {
      channel->writeAtEnd();
    } catch (const HostError& error) {
      throw toRunError(FileOperation::Position, error).withHostPath(hostPath);
    }
  }
  return channel;
}

AppendChannel::AppendChannel(ChannelFile file, std::optional<std::string> createdIn)
    : file_(std::move(file)), createdIn_(std::move(createdIn)) {}

std::uint64_t AppendChannel::startOffset() {
  // Only the last bytes of the file are read, through the buffer, which counts as empty again
  // afterwards; a marker further back stays where it is.
  HostFileSystem& host = file_.host();
  const std::uint64_t size = host.fileSize(file_.handle());
  sizeAtOpen_ = size;
  if (size == 0) return 0;
  const std::uint64_t start = size > APPEND_SCAN_BYTES ? size - APPEND_SCAN_BYTES : 0;
  const auto wanted = static_cast<std::size_t>(size - start);
  std::size_t got = 0;
  while (got < wanted) {
    const std::size_t read =
        host.readAt(file_.handle(), start + got, std::span(buffer_).subspan(got, wanted - got));
    if (read == 0) break;
    got += read;
  }
  const auto scanned = std::span(buffer_).first(got);
  const auto marker = std::find(scanned.begin(), scanned.end(), EOF_MARKER);
  return marker == scanned.end() ? size
                                 : start + static_cast<std::uint64_t>(marker - scanned.begin());
}

void AppendChannel::writeLineInPieces(std::string_view text) {
  for (std::string_view bytes : {text, std::string_view("\r\n")}) {
    while (!bytes.empty()) {
      if (held_ == CHANNEL_BUFFER_BYTES) writeFullBuffer();
      const std::size_t taken = std::min(CHANNEL_BUFFER_BYTES - held_, bytes.size());
      std::memcpy(buffer_.data() + held_, bytes.data(), taken);
      held_ += taken;
      bytes.remove_prefix(taken);
    }
  }
}

void AppendChannel::writeFullBuffer() {
  try {
    writeBlock(CHANNEL_BUFFER_BYTES);
    // Appending at an end-of-file marker: the first block has overwritten it and reaches past
    // the file's end, and the rest go at the end.
    if (!atEnd_) writeAtEnd();
  } catch (const HostError& error) {
    // The block is lost (the next one is written in its place).
    held_ = 0;
    writeFailed_ = true;
    throw file_.named(toRunError(FileOperation::Write, error));
  }
  offset_ += CHANNEL_BUFFER_BYTES;
  held_ = 0;
  unsyncedBytes_ += CHANNEL_BUFFER_BYTES;
  if (unsyncedBytes_ == WRITEBACK_BYTES) {
    unsyncedBytes_ = 0;
    file_.host().startWriteback(file_.handle(), offset_ - WRITEBACK_BYTES, WRITEBACK_BYTES);
  }
}

void AppendChannel::writeBlock(std::size_t bytes) {
  file_.host().writeAt(file_.handle(), offset_, std::span(buffer_).first(bytes));
}

void AppendChannel::writeAtEnd() {
  file_.host().writeAtEndFromHere(file_.handle());
  atEnd_ = true;
}

std::optional<RunError> AppendChannel::checkWritten(std::uint64_t end) {
  HostFileSystem& host = file_.host();
  const HostFileSystem::FileExtent extent = host.fileExtent(file_.handle(), start_);
  const HostAttributes named = host.attributes(file_.hostPath());
  const auto failure = [](const std::string& reason) {
    return RunError(err::PATH_FILE_ACCESS_ERROR).withReason(reason);
  };
  // A rotation that renames the file, or puts another in its place.
  if (named.kind != HostKind::Regular || named.identity.device != extent.identity.device ||
      named.identity.inode != extent.identity.inode) {
    return failure("it was renamed or replaced while it was written");
  }
  // The writing never shortens the file, and nothing else should change its length.
  const std::uint64_t length = std::max(sizeAtOpen_, end);
  if (extent.identity.size != length) {
    return failure("it is " + std::to_string(extent.identity.size) +
                   " bytes long where its writing left " + std::to_string(length) +
                   ": it was shortened or written to while it was written");
  }
  // A hole in what was written: a range punched out of it from outside. (A truncation leaves
  // none: the blocks after it go to the file's new end.) Seen where the host keeps holes, and
  // only over whole blocks of its own: zeros inside one of them are no hole.
  if (extent.holeAt < length) {
    return failure("it has a hole at offset " + std::to_string(extent.holeAt) +
                   ", inside what was written from offset " + std::to_string(start_) +
                   ": it was changed from outside while it was written");
  }
  return std::nullopt;
}

void AppendChannel::close() {
  // After a write of the channel failed, the sync and the close of its file are still made but
  // fail only as that write did: a host that writes behind throws a write's failure again at
  // every later sync and close of the file (HostFileSystem::writeAt). It was raised when it
  // happened, and is not raised twice.
  std::optional<RunError> failure;
  const std::uint64_t end = offset_ + held_;
  try {
    if (held_ > 0) writeBlock(held_);
    // Closed means on the disk: the file's data, and its name when this channel created it.
    try {
      file_.host().syncFile(file_.handle());
    } catch (const HostError&) {
      if (!writeFailed_) throw;
    }
    if (createdIn_) file_.host().syncDirectory(*createdIn_);
    if (end > start_ && !writeFailed_) failure = checkWritten(end);
  } catch (const HostError& error) {
    failure = toRunError(FileOperation::Close, error);
  }
  try {
    file_.close();
  } catch (const HostError& error) {
    if (!failure && !writeFailed_) failure = toRunError(FileOperation::Close, error);
  }
  if (failure) throw file_.named(*failure);
}

}  // namespace vantrel
