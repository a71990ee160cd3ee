// An input channel: a text file read block by block through its buffer and cut into items as
// the item rules (item_rules.h) say.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "files/channels/channel_file.h"
#include "files/dos/dos_drive.h"
#include "files/items/item_rules.h"
#include "files/items/item_text.h"
#include "files/items/whole_item.h"

namespace vantrel {

// How an input channel shares its file with other processes, as DOS's sharing modes do.
enum class ShareMode {
  // Others may have it open and write to it meanwhile.
  DenyNone,
  // Refused when another process has it open; another's open of it waits until the channel's
  // file is let go. Where the host cannot tell, the file is read all the same (see notHeld).
  DenyAll,
};

// An input channel's file, handed over still open once the channel is done with it.
struct ReleasedInput {
  ChannelFile file;
  // Which file it is and how far it was read (InputChannel::fileRead).
  FileIdentity read;
  // For DenyAll: 0 while it is held alone, else the host's reason why it could not be.
  int notHeld = 0;
  // Opened for writing too, so that it can be emptied.
  bool writable = false;
};

class InputChannel final : private ByteSource {
 public:
  // Opens the existing file named by `path` (which the program gave as `dosPath`) for reading.
  // Nothing is read yet. Raises RunError PATH_NOT_FOUND when the directory is missing,
  // FILE_NOT_FOUND when the file is missing or cannot be opened for another reason,
  // PATH_FILE_ACCESS_ERROR or PERMISSION_DENIED when access is refused, OUT_OF_MEMORY without
  // memory for the channel.
  // For DenyAll a file that is not read-only is opened for writing too, where the host allows it.
  static std::unique_ptr<InputChannel> open(DosDrive& drive, PreparedPath path,
                                            std::string_view dosPath,
                                            ShareMode share = ShareMode::DenyNone);

  // `identity`: the file as it was found when it was opened.
  InputChannel(ChannelFile file, FileIdentity identity);

  const std::string& preparedPath() const { return file_.preparedPath(); }
  const std::string& hostPath() const { return file_.hostPath(); }

  // True when the data has no further byte to deliver. The item read last keeps its text: a
  // block read to tell is read where that text does not lie.
  bool isAtEnd() {
    // A byte before the data end is never the end-of-file marker.
    if (position_ < dataEnd_) return false;
    return isAtEndAfterBlock();
  }

  // The next item. An item longer than MAX_TEXT_BYTES comes in pieces of MAX_TEXT_BYTES bytes,
  // one piece per call, the last one holding the rest, so that copying item by item to lines
  // writes such an item as successive lines. Raises RunError INPUT_PAST_END_OF_FILE when the data
  // ends before the item's first byte other than a space; a failed read of the file loses
  // nothing, the next read goes on with the same item. After a read that fails, `item` holds
  // nothing of use.
  void readItem(ItemText& item) {
    // Most items lie whole in the block: they are found there in one go.
    bool cutShort = true;
    if (reader_.atItemStart() && position_ < dataEnd_) {
      const WholeItem whole = findWholeItem(unread(), MAX_TEXT_BYTES, item.own_);
      if (whole.taken != 0) return take(whole, item);
      cutShort = whole.cutShort;
    }
    readItemAcrossBlocks(item, cutShort);
  }

  // Which file the channel reads, and how long it found it: where a read met the end of the
  // file, or, when the data ended at a marker before that, its length when opened.
  FileIdentity fileRead() const;

  // Closes the file; raises RunError, the file being closed all the same.
  void close();
  // Holds the file alone for DenyAll, before anything is read: raises RunError
  // PERMISSION_DENIED when another process has it open.
  void holdAlone();
  // Hands the open file over instead of closing it; the channel has no file afterwards.
  ReleasedInput releaseFile() {
    const FileIdentity read = fileRead();
    return {std::move(file_), read, notHeld_, writable_};
  }

 private:
  // Where readItem reads each block into the buffer: its middle third.
  static constexpr std::size_t BLOCK_AT = CHANNEL_BUFFER_BYTES;
  // Where isAtEnd reads the next block, unless the block read last lies there: the last third.
  static constexpr std::size_t SPARE_AT = 2 * CHANNEL_BUFFER_BYTES;

  // The data not yet delivered that the buffer holds.
  std::string_view unread() const { return {buffer_.data() + position_, dataEnd_ - position_}; }
  // Shows the item found whole in the buffer as `item` (where it lies, or where it was joined),
  // and goes past it.
  void take(const WholeItem& whole, ItemText& item) {
    const char* const from = whole.joined ? item.own_.data() : buffer_.data() + position_;
    item.text_ = {from + whole.begin, whole.end - whole.begin};
    position_ += whole.taken;
  }
  // The rest of isAtEnd, once the buffer's data is used up.
  bool isAtEndAfterBlock();
  // The rest of readItem. `cutShort`: the buffer may end before the item does.
  void readItemAcrossBlocks(ItemText& item, bool cutShort);
  // Between items, when the rest of the block is not a whole item: puts that rest just below
  // BLOCK_AT and reads the next block behind it, so an item that runs across the two lies
  // whole in the buffer. False when there is no next block to read, the rest is too long to
  // move, or the data ends in this block.
  bool extendBlock();
  // Reads the file's next block into the buffer at `at` (BLOCK_AT or SPARE_AT) and finds where
  // its data ends; the one place the channel reads its file. False at the end of the file, with
  // nothing changed but fileEnded_. Raises RunError.
  bool readNextBlock(std::size_t at);

  // The bytes for the item reader, one at a time from the buffer, block after block; the
  // end-of-file marker ends the data and is never consumed, so every later fetch meets it again.
  int fetch() override;
  void pushBack() override { --position_; }
  std::string_view buffered() override { return unread(); }
  void consume(std::size_t bytes) override { position_ += bytes; }

  ChannelFile file_;
  FileIdentity opened_;
  int notHeld_ = ENOSYS;
  bool writable_ = false;
  // The buffer has room for three blocks. The block read last lies from BLOCK_AT, or from
  // SPARE_AT, up to count_; while an item runs across from the block before, extendBlock has put
  // the rest of that block just below BLOCK_AT, so that the item lies whole in the buffer. An item
  // shown where it lies in the buffer lies below count_, and at or above SPARE_AT when the block
  // does: isAtEnd reads into the other place, and the item's text stays.
  //
  // position_ <= dataEnd_ <= count_: the bytes from position_ to dataEnd_ are data still to be
  // delivered, and dataEnd_ is where the block's first end-of-file marker lies, or count_ when it
  // holds none. So the data has ended exactly when position_ == dataEnd_ and either a marker
  // lies there (dataEnd_ < count_) or a read has met the end of the file (fileEnded_).
  std::array<char, 3 * CHANNEL_BUFFER_BYTES> buffer_{};
  std::size_t position_ = 0;  // the next byte to deliver
  std::size_t dataEnd_ = 0;
  std::size_t count_ = 0;     // where the bytes read end
  bool fileEnded_ = false;    // a read has met the end of the file, at offset_
  std::uint64_t offset_ = 0;  // where the next block is read
  ItemReader reader_{MAX_TEXT_BYTES};
};

}  // namespace vantrel
