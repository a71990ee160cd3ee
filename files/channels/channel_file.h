// What the two kinds of text file channel share: the size of their buffers, the end-of-file
// marker, and the open host file each of them owns.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "common/run_error.h"
#include "files/host/host_file_system.h"

namespace vantrel {

// Files are read and written through buffers of this many bytes, one host call per block.
inline constexpr std::size_t CHANNEL_BUFFER_BYTES = 512;
// Ends the data of a text file: neither it nor anything after it is read. Never written.
inline constexpr char EOF_MARKER = 26;

// What a channel's file is called: the prepared path it was opened under, which isPathOpen
// compares, and for failure reasons the path as the program gave it and the host path it leads to.
struct ChannelNames {
  std::string preparedPath;
  std::string dosPath;
  std::string hostPath;
};

// The open host file of a channel, with its names. It is closed when the channel is freed, unless
// it was closed before; a failure of that close is ignored, since a failure being raised is the
// one that counts.
class ChannelFile {
 public:
  ChannelFile(HostFileSystem& host, HostFile file, ChannelNames names)
      : host_(host), file_(file), names_(std::move(names)) {}
  ChannelFile(ChannelFile&& other) noexcept
      : host_(other.host_),
        file_(other.file_),
        names_(std::move(other.names_)),
        open_(std::exchange(other.open_, false)) {}
  ChannelFile& operator=(ChannelFile&&) = delete;
  ~ChannelFile() {
    if (!open_) return;
    try {
      host_.closeFile(file_);
    } catch (const HostError&) {
      // The handle is released all the same.
    }
  }

  HostFileSystem& host() const { return host_; }
  HostFile handle() const { return file_; }
  const std::string& preparedPath() const { return names_.preparedPath; }
  const std::string& hostPath() const { return names_.hostPath; }
  const std::string& dosPath() const { return names_.dosPath; }
  // `error`, a failure of an operation on this file, with the file's names.
  RunError named(RunError error) const {
    error.withDosPath(names_.dosPath).withHostPath(names_.hostPath);
    return error;
  }
  // Closes the file; raises the host's failure, the handle being released all the same.
  void close() {
    open_ = false;
    host_.closeFile(file_);
  }

 private:
  HostFileSystem& host_;
  HostFile file_;
  ChannelNames names_;
  bool open_ = true;
};

// Makes a channel record over its open file. Without memory for it the opening fails with
// RunError OUT_OF_MEMORY, and the file, which the caller still owns, is closed as the failure
// leaves.
template <typename Channel, typename... Parts>
std::unique_ptr<Channel> makeChannel(Parts&&... parts) {
  try {
    return std::make_unique<Channel>(std::forward<Parts>(parts)...);
  } catch (const std::bad_alloc&) {
    throw RunError(err::OUT_OF_MEMORY);
  }
}

}  // namespace vantrel
