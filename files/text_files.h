// TextFiles: numbered channels over sequential text files, read as items and written as lines,
// through 512-byte buffers.
#pragma once

#include <cstddef>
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
  // The next item of the input channel.
  std::string readItem(int channel);
  // Appends the text and CR LF to the append channel's buffer.
  void writeLine(int channel, std::string_view text);
  // Closes the channel if it is open, writing out what an append channel still holds.
  void closeChannel(int channel);
  // Closes every open channel; on a failure the failing channel is freed and the error raised.
  void closeAll();
  bool isPathOpen(std::string_view preparedPath) const override;

 private:
  struct Channel;
  DosDrive& drive_;
  Channel* channels_[MAX_CHANNEL + 1] = {};
};

}  // namespace vantrel
