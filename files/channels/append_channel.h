// An append channel: lines written at the end of a text file, through a 512-byte buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/channels/channel_file.h"
#include "files/dos/dos_drive.h"
#include "files/items/line_copy.h"

namespace vantrel {

// Appending starts at the first end-of-file marker among this many last bytes of the file.
inline constexpr std::size_t APPEND_SCAN_BYTES = 128;
// The host is told to start writing the blocks to the disk each time this many bytes more are
// written, so closing waits for the last of them only.
inline constexpr std::size_t WRITEBACK_BYTES = std::size_t{1} << 20;

class AppendChannel {
 public:
  // Opens the file named by `path` (which the program gave as `dosPath`) for reading and writing,
  // creating it empty when it is missing, and finds where writing starts. Raises RunError
  // PATH_NOT_FOUND when the directory is missing, TOO_MANY_FILES when it has no room for a new
  // file, PATH_FILE_ACCESS_ERROR or PERMISSION_DENIED when the file cannot be opened or its end
  // not read, OUT_OF_MEMORY without memory for the channel.
  static std::unique_ptr<AppendChannel> open(DosDrive& drive, PreparedPath path,
                                             std::string_view dosPath);

  // `createdIn`: the host directory in which opening created the file.
  AppendChannel(ChannelFile file, std::optional<std::string> createdIn);

  const std::string& preparedPath() const { return file_.preparedPath(); }
  const std::string& dosPath() const { return file_.dosPath(); }
  // The file as it was found when the channel opened it; none when the channel created it.
  const std::optional<FileIdentity>& foundFile() const { return found_; }

  // Puts the text and CR LF into the buffer when they fit there, so that no block is due. False,
  // with nothing done, when they do not: then writeLineInPieces takes the line.
  bool writeLineInBuffer(std::string_view text) {
    if (held_ + text.size() + 2 > CHANNEL_BUFFER_BYTES) return false;
    char* end = buffer_.data() + held_;
    const std::size_t n = text.size();
    copyShort(end, text.data(), n);
    end[n] = '\r';
    end[n + 1] = '\n';
    held_ += n + 2;
    return true;
  }
  // The line that does not fit in the buffer: it fills the buffer, which is written, and so on.
  // Raises RunError for a block the host refuses; that block is lost, and nothing more of the
  // line is written.
  void writeLineInPieces(std::string_view text);

  // Writes what the buffer holds and puts the file on stable storage (its directory too when
  // opening created it); then, when anything was written and no write failed, makes sure it is
  // there: the file is still the one under its name, as long as the writing left it, with no
  // hole from where appending started. Closes it last. Raises RunError, PATH_FILE_ACCESS_ERROR
  // when the file was renamed, replaced, shortened or written to from outside meanwhile; the file
  // is closed all the same. After a write of the channel failed, only a failure to write what the
  // buffer holds is raised.
  void close();

 private:
  // Where writing starts: at the first end-of-file marker among the last bytes of the file, or
  // at its end. Raises HostError.
  std::uint64_t startOffset();
  // Writes the full buffer and empties it; raises RunError.
  void writeFullBuffer();
  // Writes the first `bytes` bytes of the buffer at offset_ (at the file's end once atEnd_): the
  // one place the channel writes to its file. Raises HostError.
  void writeBlock(std::size_t bytes);
  // Has the host write every later block at the file's end. Raises HostError.
  void writeAtEnd();
  // What is wrong with the file, once written up to `end`: its failure, if any. Raises HostError.
  std::optional<RunError> checkWritten(std::uint64_t end);

  ChannelFile file_;
  std::optional<std::string> createdIn_;
  std::optional<FileIdentity> found_;
  // The first held_ bytes of the buffer wait to be written at offset_ of the file. A full buffer
  // (held_ == CHANNEL_BUFFER_BYTES) stays until one more byte comes or the channel is closed.
  std::array<char, CHANNEL_BUFFER_BYTES> buffer_{};
  std::size_t held_ = 0;
  std::uint64_t offset_ = 0;
  // Where appending started, and the file's length then.
  std::uint64_t start_ = 0;
  std::uint64_t sizeAtOpen_ = 0;
  // A write failed and was told: what reached the file is no longer known (a host that writes
  // behind may have failed on a block the offsets went past), and closing checks nothing.
  bool writeFailed_ = false;
  // The host writes every block at the file's end, wherever a rotation from outside may have
  // moved it: from the start when appending starts at the end, else once the first block has
  // overwritten the marker. offset_ is where the blocks go while nothing else changes the file.
  bool atEnd_ = false;
  // Bytes written since the host was last told to start writing them to the disk.
  std::size_t unsyncedBytes_ = 0;
};

}  // namespace vantrel
