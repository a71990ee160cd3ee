#include "files/channels/input_channel.h"

#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "common/run_error.h"
#include "files/dos/host_errors.h"

namespace vantrel {

namespace {

// Whether a failure to open a file for writing leaves it to be opened for reading only.
bool refusesWritingOnly(const HostError& error) {
  return error.code == EACCES || error.code == EPERM || error.code == EROFS ||
         error.code == ETXTBSY || error.code == HostError::BOARD_CANNOT_WRITE;
}

}  // namespace

std::unique_ptr<InputChannel> InputChannel::open(DosDrive& drive, PreparedPath path,
                                                 std::string_view dosPath, ShareMode share) {
  const DosLookup found = drive.lookUp(path, FileOperation::OpenInput);
  if (!found.walk.hostDir) throw found.walk.failure(err::PATH_NOT_FOUND);
  if (found.entries.empty()) throw fileMissing(drive.newFileHostPath(*found.walk.hostDir, path));
  const DosEntry& entry = found.entries.front();
  ChannelNames names{std::move(path.text), std::string(dosPath), entry.hostPath};
  // A file held alone may have to be emptied for a process that waits for it.
  bool writable = share == ShareMode::DenyAll && !entry.isReadOnly();
  const HostFile opened = onHost(FileOperation::OpenInput, entry.hostPath, [&] {
    try {
      if (writable) return drive.host().openFile(entry.hostPath, OpenMode::ReadWrite);
    } catch (const HostError& error) {
      if (!refusesWritingOnly(error)) throw;
      writable = false;
    }
    return drive.host().openFile(entry.hostPath, OpenMode::Read);
  });
  // The channel reads the file from its start, block by block, up to its first marker.
  drive.host().willUse(opened, FileUse::reading(CHANNEL_BUFFER_BYTES, EOF_MARKER));
  ChannelFile file(drive.host(), opened, std::move(names));
  std::unique_ptr<InputChannel> channel =
      makeChannel<InputChannel>(std::move(file), entry.identity);
  channel->writable_ = writable;
  return channel;
}

void InputChannel::holdAlone() {
  try {
    notHeld_ = file_.host().holdAlone(file_.handle());
  } catch (const HostError& error) {
    throw file_.named(toRunError(FileOperation::OpenInput, error));
  }
}

InputChannel::InputChannel(ChannelFile file, FileIdentity identity)
    : file_(std::move(file)), opened_(identity) {}

bool InputChannel::readNextBlock(std::size_t at) {
  std::size_t got = 0;
  try {
    got = file_.host().readAt(file_.handle(), offset_,
                              std::span(buffer_).subspan(at, CHANNEL_BUFFER_BYTES));
  } catch (const HostError& error) {
    throw file_.named(toRunError(FileOperation::Read, error));
  }
  if (got == 0) {
    fileEnded_ = true;
    return false;
  }
  offset_ += got;
  count_ = at + got;
  const void* marker = std::memchr(buffer_.data() + at, EOF_MARKER, got);
  dataEnd_ = marker == nullptr
                 ? count_
                 : static_cast<std::size_t>(static_cast<const char*>(marker) - buffer_.data());
  return true;
}

int InputChannel::fetch() {
  if (position_ == dataEnd_) {
    // At a marker, or after the read that met the end of the file: the data has ended.
    if (dataEnd_ < count_ || fileEnded_ || !readNextBlock(BLOCK_AT)) return END;
    position_ = BLOCK_AT;
    // The block may begin with the marker.
    if (position_ == dataEnd_) return END;
  }
  return static_cast<unsigned char>(buffer_[position_++]);
}

bool InputChannel::extendBlock() {
  if (!reader_.atItemStart() || fileEnded_ || dataEnd_ != count_) return false;
  const std::size_t rest = count_ - position_;
  if (rest > BLOCK_AT) return false;
  std::memmove(buffer_.data() + BLOCK_AT - rest, buffer_.data() + position_, rest);
  position_ = BLOCK_AT - rest;
  count_ = BLOCK_AT;
  dataEnd_ = BLOCK_AT;
  // At the end of the file the rest is all it still holds, delivered without a further read.
  return readNextBlock(BLOCK_AT);
}

bool InputChannel::isAtEndAfterBlock() {
  if (dataEnd_ < count_ || fileEnded_) return true;
  // Away from the item read last, which lies below count_ (see buffer_).
  const std::size_t at = count_ > SPARE_AT ? BLOCK_AT : SPARE_AT;
  if (!readNextBlock(at)) return true;
  position_ = at;
  // The block may begin with the marker.
  return position_ == dataEnd_;
}

void InputChannel::readItemAcrossBlocks(ItemText& item, bool cutShort) {
  // An item that runs into the next block is found whole once that block is read behind it.
  if (cutShort && extendBlock()) {
    const WholeItem whole = findWholeItem(unread(), MAX_TEXT_BYTES, item.own_);
    if (whole.taken != 0) return take(whole, item);
  }
  // What is left is read byte by byte.
  reader_.read(*this, item.own_);
  item.text_ = item.own_;
}

FileIdentity InputChannel::fileRead() const {
  FileIdentity read = opened_;
  if (fileEnded_) read.size = offset_;
  return read;
}

void InputChannel::close() {
  try {
    file_.close();
  } catch (const HostError& error) {
    throw file_.named(toRunError(FileOperation::Close, error));
  }
}

}  // namespace vantrel
