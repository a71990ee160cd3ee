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
#include "files/item_text.h"
#include "files/whole_item.h"

namespace vantrel {

inline constexpr int MAX_CHANNEL = 255;
inline constexpr std::size_t CHANNEL_BUFFER_BYTES = 512;
inline constexpr std::size_t APPEND_SCAN_BYTES = 128;
inline constexpr char EOF_MARKER = 26;
inline constexpr std::size_t MAX_TEXT_BYTES = 32767;
// An append channel has the host start writing its blocks to the disk each time this many bytes
// more are written, so closing it waits for the last of them only.
inline constexpr std::size_t WRITEBACK_BYTES = std::size_t{1} << 20;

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
  bool isAtEnd(int channel) {
    // A byte waits before the block's data end: it is never the end-of-file marker.
    const Window& window = windowOf(channel);
    if (window.position < window.inputEnd) return false;
    return isAtEndOutOfLine(channel);
  }
  // The next item of the input channel. An item longer than MAX_TEXT_BYTES comes in pieces of
  // MAX_TEXT_BYTES bytes, one piece per call, the last one holding the rest: no byte is lost, and
  // copying item by item to lines writes such an item as successive lines.
  std::string readItem(int channel);
  // The same into `item`, in place of what it held; a read that fails leaves `item` as it was.
  void readItem(int channel, std::string& item);
  // The same into `item`, which shows the item where it lies in the channel's block when it lies
  // there whole; after a read that fails, `item` holds nothing of use.
  void readItem(int channel, ItemText& item) {
    // Most items lie whole in the block: they are found there in one go.
    Window& window = windowOf(channel);
    bool cutShort = true;
    if (window.position < window.itemEnd) {
      const WholeItem whole = window.findItem();
      if (whole.taken != 0) return window.takeItem(whole, item);
      cutShort = whole.cutShort;
    }
    readItemOutOfLine(channel, item, cutShort);
  }
  // Which file input channel `channel` reads, and how long it found it: where a read met the
  // end of the file, or, when the data ended at a marker before that, its length when opened.
  FileIdentity fileRead(int channel) const;
  // Appends the text and CR LF to the append channel's buffer; a full buffer is written first.
  void writeLine(int channel, std::string_view text) {
    Window& window = windowOf(channel);
    if (window.position + text.size() + 2 <= window.writeEnd) {
      // The whole line fits in the buffer: no block is due.
      window.putLine(text);
      return;
    }
    writeLineOutOfLine(channel, text);
  }
  // Closes the channel if it is open. An append channel writes out what its buffer still holds
  // and puts the file on stable storage (and its directory too when the channel created it).
  void closeChannel(int channel);
  // Closes every open channel; on a failure the failing channel is freed and the error raised.
  void closeAll();
  bool isPathOpen(std::string_view preparedPath) const override;

 private:
  enum class Mode;
  struct Channel;

  // The part of an open channel the inline paths above work on; the limits are set so that one
  // comparison tells the common case, and everything else goes out of line.
  struct Window {
    // Input: the block read last lies in the upper half, and the rest of the block before it
    // below that while an item runs across the two. Append: the lower half holds the bytes
    // waiting to be written.
    std::array<char, 2 * CHANNEL_BUFFER_BYTES> buffer{};
    // Input: the next byte to deliver. Append: the number of bytes in the buffer.
    std::size_t position = 0;
    // Input, while the file has data: where the data in the buffer ends. 0 otherwise.
    std::size_t inputEnd = 0;
    // The same, while the channel's reader is between items. 0 otherwise.
    std::size_t itemEnd = 0;
    // Append: the size of a block. 0 otherwise.
    std::size_t writeEnd = 0;

    // The item that starts at `position`, as far as the buffer shows it.
    WholeItem findItem() const {
      return findWholeItem({buffer.data() + position, itemEnd - position}, MAX_TEXT_BYTES);
    }
    // Shows the item found in the buffer as `item`, and goes past it.
    void takeItem(const WholeItem& whole, ItemText& item) {
      item.text_ = {buffer.data() + position + whole.begin, whole.end - whole.begin};
      position += whole.taken;
    }
    // Puts the text and CR LF into the buffer, where they fit.
    void putLine(std::string_view text) {
      char* end = buffer.data() + position;
      const std::size_t n = text.size();
      item_bytes::copyBytes(end, text.data(), n);
      end[n] = '\r';
      end[n + 1] = '\n';
      position += n + 2;
    }
  };

  // The window of channel `channel`; a free channel's, or one out of range, has every limit 0.
  Window& windowOf(int channel) {
    if (static_cast<unsigned>(channel) > MAX_CHANNEL) return closedWindow_;
    return *windows_[static_cast<std::size_t>(channel)];
  }
  // The rest of isAtEnd, readItem and writeLine, with every check.
  bool isAtEndOutOfLine(int channel);
  // `cutShort`: the buffer may end before the item does.
  void readItemOutOfLine(int channel, ItemText& item, bool cutShort);
  void writeLineOutOfLine(int channel, std::string_view text);
  // Puts `record` in channel `channel`'s slot, or frees the slot for nullptr.
  void setSlot(int channel, std::unique_ptr<Channel> record);
  // Takes channel `channel`'s record out of its slot, freeing it.
  std::unique_ptr<Channel> takeSlot(int channel);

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
  // Every limit 0: what a free channel's window is.
  Window closedWindow_;
  // Each channel's window: its record's, or closedWindow_ while it is free.
  std::array<Window*, MAX_CHANNEL + 1> windows_;
};

}  // namespace vantrel
