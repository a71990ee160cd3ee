// The item rules: how the bytes of an input channel are cut into items. This is where they are
// stated; whole_item.h holds the faster way the channel takes for the common item.
//
// 1. Spaces before an item are skipped. When the data ends before any other byte, there is no
//    item: the read fails with INPUT_PAST_END_OF_FILE.
// 2. An item that begins with a double quote is quoted. Every byte up to the next quote, or to
//    the end of the data, belongs to its value unchanged, commas and line ends included; only
//    NULs are dropped. After the closing quote, spaces are skipped; then a comma is taken and
//    ends the item, a CR is taken and ends it (with an LF right after it), and any other byte
//    ends it without being taken: that byte begins the next item.
// 3. Any other item is unquoted. Its bytes are collected up to a comma (taken), a CR (taken,
//    with an LF right after it) or the end of the data. An LF that does not follow a CR joins
//    the lines on both sides: it is dropped, with the LFs right after it and one CR after those.
//    NULs are dropped. The value is what was collected without its leading spaces and tabs and
//    without its trailing spaces (a tab at the end stays). When what was collected begins,
//    after the leading blanks, with a quote, the value is instead what follows that quote up to
//    the next quote or to the end of the item.
// 4. A value holds at most the longest text; a longer item is delivered in pieces of that many
//    bytes, and the next read goes on where the piece stopped, without skipping or trimming
//    anything at the start of the piece, so the pieces joined give the item unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// Where an item reader takes its bytes from.
class ByteSource {
 public:
  static constexpr int END = -1;
  virtual ~ByteSource() = default;
  // The next byte (0 to 255), or END at the end of the data.
  virtual int fetch() = 0;
  // Steps back over the byte the last fetch delivered, so the next fetch delivers it again.
  virtual void pushBack() = 0;
  // The bytes the next fetches would deliver from what the source holds already, up to the end
  // of the data; empty when it holds none.
  virtual std::string_view buffered() = 0;
  // Takes the first `count` bytes of buffered(), as that many fetches would.
  virtual void consume(std::size_t count) = 0;
};

// The item rules, one byte after the other, from a byte source.
//
// Memory stays bounded by the longest value whatever the input: leading blanks are not kept, and
// a run of spaces waiting to be known as trailing is kept as a count. The reader keeps the item
// in progress between reads, so a read that fails in the middle of an item (the source throws)
// loses nothing: the next read goes on with the same item.
class ItemReader {
 public:
  explicit ItemReader(std::size_t maxValue) : maxValue_(maxValue) {}

  // Puts the next item, or the next piece of a long one, into `item`, in place of what it held.
  // Raises RunError INPUT_PAST_END_OF_FILE when the data ends before the item's first byte other
  // than a space; `item` is left alone by a read that fails.
  void read(ByteSource& source, std::string& item);
  // True between items.
  bool atItemStart() const { return phase_ == Phase::Start; }

 private:
  // Where the reader stands in the item.
  enum class Phase {
    Start,       // skipping the spaces before the item
    Quoted,      // inside a quoted item, up to its closing quote
    AfterQuote,  // after the closing quote: spaces, then what ends the item
    Collecting,  // an unquoted item, up to a comma, a CR or the end of data
    LineFeeds,   // dropping a run of LFs inside an unquoted item, and one CR after it
    AfterCr,     // the CR that ended the item was consumed; an LF right after it goes too
  };
  // What an unquoted item's collected bytes become.
  enum class Value {
    Leading,  // leading spaces and tabs, dropped
    Plain,    // kept, trailing spaces dropped at the end
    Quote,    // after a quote that came first: kept unchanged up to the next quote
    Ignored,  // after that closing quote: dropped up to the end of the item
  };

  // What the unquoted item's collected byte `byte` adds to the value; false when it does not fit.
  bool collect(char byte);
  // Puts `byte`, after the spaces waiting before it, into the value; false when it does not fit.
  bool keepAfterSpaces(char byte);
  // Puts `byte` into the value as it is; false when it does not fit.
  bool keep(char byte);
  // Where a plain value or a quoted item goes on with bytes it keeps unchanged, those the
  // source holds already are taken in one go, as many single fetches would take them; a long
  // value then costs one copy, not a fetch per byte.
  void keepPlainRun(ByteSource& source);
  void keepQuotedRun(ByteSource& source);
  // Hands the value over to `item`, and the reader back at the start of the next item.
  void finish(std::string& item);
  // Hands the value over to `item` as a full piece; the item goes on.
  void handOver(std::string& item);

  std::size_t maxValue_;
  Phase phase_ = Phase::Start;
  Value valueMode_ = Value::Leading;
  std::uint64_t waitingSpaces_ = 0;
  std::string value_;
};

}  // namespace vantrel
