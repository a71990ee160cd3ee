// TextFiles: numbered channels over sequential text files, each open for input (read as items)
// or for append (written as lines), through 512-byte buffers.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <variant>

#include "files/channels/append_channel.h"
#include "files/channels/input_channel.h"
#include "files/dos/dos_drive.h"
#include "files/dos/file_deletion.h"
#include "files/items/item_text.h"

namespace vantrel {

inline constexpr int MAX_CHANNEL = 255;

class TextFiles final : public OpenPaths {
 public:
  explicit TextFiles(DosDrive& drive);
  ~TextFiles() override;  // closes what is still open, ignoring failures
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // Opens an existing file for reading on a free channel, shared with other processes as `share`
  // says: DenyAll raises RunError PERMISSION_DENIED when another process has it open.
  void openForInput(std::string_view path, int channel, ShareMode share = ShareMode::DenyNone);
  // Opens a file for writing at its end on a free channel, creating it empty when missing.
  void openForAppend(std::string_view path, int channel);

  // True when the input channel has no further byte to deliver; the item read last keeps its text.
  bool isAtEnd(int channel) { return input(channel, err::BAD_FILE_MODE).isAtEnd(); }
  // Puts the next item of the input channel into `item` (see InputChannel::readItem).
  void readItem(int channel, ItemText& item) {
    input(channel, err::INPUT_PAST_END_OF_FILE).readItem(item);
  }

  // Appends the text and CR LF to the append channel's buffer; a full buffer is written first.
  void writeLine(int channel, std::string_view text) {
    AppendChannel& log = append(channel);
    if (!log.writeLineInBuffer(text)) writeLineInPieces(channel, text);
  }

  // Closes the channel if it is open. An append channel writes out what its buffer still holds,
  // puts the file on stable storage (and its directory too when the channel created it) and
  // checks that its text is there (AppendChannel::close).
  void closeChannel(int channel);
  // Frees input channel `channel` as closeChannel does, but hands its host file over, still
  // open (and still held alone for DenyAll), instead of closing it: isPathOpen no longer finds
  // the path, and the file is closed when the caller lets it go (a failure of that close
  // ignored). Raises RunError for a channel that is not open for input.
  ReleasedInput closeKeepingFile(int channel);
  // Closes every open channel; on a failure the failing channel is freed and the error raised.
  void closeAll();
  bool isPathOpen(std::string_view preparedPath) const override;

 private:
  // A channel number: free, or open for input, or open for append.
  using Slot =
      std::variant<std::monostate, std::unique_ptr<InputChannel>, std::unique_ptr<AppendChannel>>;

  // Channel `channel` when it is open as a `Channel`; null for a number that is not, free, or
  // open the other way.
  template <typename Channel>
  Channel* find(int channel) const {
    if (static_cast<unsigned>(channel) > MAX_CHANNEL) return nullptr;
    const auto* open =
        std::get_if<std::unique_ptr<Channel>>(&slots_[static_cast<unsigned>(channel)]);
    return open != nullptr ? open->get() : nullptr;
  }
  // Frees channel `channel` when it is open as a `Channel`, handing that over; else null.
  template <typename Channel>
  std::unique_ptr<Channel> take(int channel) {
    if (find<Channel>(channel) == nullptr) return nullptr;
    Slot& open = slots_[static_cast<unsigned>(channel)];
    std::unique_ptr<Channel> taken = std::move(std::get<std::unique_ptr<Channel>>(open));
    open = std::monostate{};
    return taken;
  }
  bool isOpen(int channel) const {
    return channel >= 1 && channel <= MAX_CHANNEL &&
           slots_[static_cast<unsigned>(channel)].index() != 0;
  }
  // Channel `channel` open for input; otherwise raises RunError BAD_FILE_NAME_OR_NUMBER for a
  // number that is not open, and `appendError` for an append channel.
  InputChannel& input(int channel, int appendError) {
    if (InputChannel* open = find<InputChannel>(channel)) return *open;
    refuse(channel, appendError);
  }
  // Channel `channel` open for append; otherwise raises RunError BAD_FILE_NAME_OR_NUMBER for a
  // number that is not open, and BAD_FILE_MODE for an input channel.
  AppendChannel& append(int channel) {
    if (AppendChannel* open = find<AppendChannel>(channel)) return *open;
    refuse(channel, err::BAD_FILE_MODE);
  }
  // Raises RunError BAD_FILE_NAME_OR_NUMBER when channel `channel` is not open, else `wrongMode`.
  [[noreturn]] void refuse(int channel, int wrongMode) const;
  // The line that does not fit in the buffer. A full disk frees the channel.
  void writeLineInPieces(int channel, std::string_view text);
  // The checks common to both openings; gives the prepared path.
  PreparedPath prepareOpening(std::string_view path, int channel) const;
  Slot& slot(int channel) { return slots_[static_cast<unsigned>(channel)]; }

  DosDrive& drive_;
  // Indexed by channel number; slot 0 is never open.
  std::array<Slot, MAX_CHANNEL + 1> slots_;
};

}  // namespace vantrel
