// TextFiles: numbered channels over sequential text files, read as items and written as lines,
// through 512-byte buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/dos_drive.h"
#include "files/file_deletion.h"

namespace vantrel {

inline constexpr int MAX_CHANNEL = 255;
inline constexpr std::size_t CHANNEL_BUFFER_BYTES = 512;
inline constexpr std::size_t APPEND_SCAN_BYTES = 128;
inline constexpr char EOF_MARKER = 26;
inline constexpr std::size_t MAX_TEXT_BYTES = 32767;

class TextFiles final : public OpenPaths {
 public:
  explicit TextFiles(DosDrive& drive);
  ~TextFiles() override;  // closes what is still open, ignoring failures
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // Opens an existing file for reading on a free channel.
  void openForInput(std::string_view path, int channel);
  // Opens a file for writing at its end on a free channel, creating it empty when missing.
  void openForAppend(std::string_view path, int channel);
  // True when the input channel has no further byte to deliver.
  bool isAtEnd(int channel);
  // The next item of the input channel. An item longer than MAX_TEXT_BYTES comes in pieces of
  // MAX_TEXT_BYTES bytes, one piece per call, the last one holding the rest: no byte is lost, and
  // copying item by item to lines writes such an item as successive lines.
  std::string readItem(int channel);
  // The same into `item`, in place of what it held and in the room it has; a read that fails
  // leaves `item` as it was.
  void readItem(int channel, std::string& item);
  // Appends the text and CR LF to the append channel's buffer; a full buffer is written first.
  void writeLine(int channel, std::string_view text);
  // Closes the channel if it is open. An append channel writes out what its buffer still holds
  // and puts the file on stable storage (and its directory too when the channel created it).
  void closeChannel(int channel);
  // Closes every open channel; on a failure the failing channel is freed and the error raised.
  void closeAll();
  bool isPathOpen(std::string_view preparedPath) const override;

 private:
  enum class Mode;
  struct Channel;

  // The open channel `channel`, or nullptr when the number is out of range or free.
  Channel* find(int channel) const;
  // Common checks of both openings; gives the prepared path.
  PreparedPath prepareOpening(std::string_view path, int channel) const;
  // Makes the channel record for the open host file `file`; the file is closed if that fails.
  Channel& install(int channel, Mode mode, HostFile file, std::string preparedPath);
  // Where an append channel starts writing. Raises HostError.
  std::uint64_t appendOffset(Channel& record);
  // Frees the channel, closing its file; a failure of the close is ignored.
  void release(int channel);
  // The line that does not fit in the buffer: it fills the buffer, which is written, and so on.
  [[gnu::noinline]] void writeLineInPieces(int channel, Channel& record, std::string_view text);
  // Writes the full buffer of append channel `channel` and empties it.
  void writeFullBuffer(int channel, Channel& record);

  DosDrive& drive_;
  HostFileSystem& host_;
  std::array<std::unique_ptr<Channel>, MAX_CHANNEL + 1> channels_;
};

}  // namespace vantrel
