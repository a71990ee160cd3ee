// Cutting the bytes of an input channel into items: comma- and line-delimited, with blanks
// trimmed and quotes removed.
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
  // of the data; empty when it holds none. Lets the reader take a run of bytes at once.
  virtual std::string_view buffered() { return {}; }
  // Takes the first `count` bytes of buffered(), as that many fetches would.
  virtual void consume(std::size_t count) { static_cast<void>(count); }
};

// Reads one item after the other from a byte source.
//
// A text holds at most `maxValue` bytes. A longer item is delivered in pieces: every piece but
// the last holds exactly `maxValue` bytes, and the next read goes on where the piece stopped,
// without skipping or trimming anything at the start of the piece, so the pieces joined give the
// item unchanged. Memory stays bounded by `maxValue` whatever the input: leading blanks are not
// kept, and a run of spaces waiting to be known as trailing is kept as a count.
//
// The reader keeps the item in progress between reads, so a read that fails in the middle of an
// item (the source throws) loses nothing: the next read goes on with the same item.
class ItemReader {
 public:
  explicit ItemReader(std::size_t maxValue) : maxValue_(maxValue) {}

  // Puts the next item, or the next piece of a long one, into `item`, in place of what it held.
  // Raises RunError 62 when the data ends before the item's first byte other than a space; `item`
  // is left alone by a read that fails.
  void read(ByteSource& source, std::string& item);
  // The same, byte by byte from where the reader stands, without trying takeWholeItem first.
  void readByBytes(ByteSource& source, std::string& item);
  // True between items, where takeWholeItem may take the next one.
  bool atItemStart() const { return phase_ == Phase::Start; }
  // The same as read, as a new text.
  std::string read(ByteSource& source) {
    std::string item;
    read(source, item);
    return item;
  }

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

  // Puts `byte`, after the spaces waiting before it, into the value; false when it does not fit.
  bool keepAfterSpaces(char byte);
  // Puts `byte` into the value as it is; false when it does not fit.
  bool keep(char byte);
  // Keeps the bytes that come next in the source's buffer for as long as `kept` says so and the
  // value has room, all in one go.
  void keepRun(ByteSource& source, const bool (&kept)[256]);
  // The same for the plain bytes of a quoted value, found sixteen at a time.
  void keepQuotedRun(ByteSource& source);
  // Hands the value over to `item`, and the reader back at the start of the next item.
  void finish(std::string& item);
  // Hands the value over to `item` as a full piece; the item goes on.
  void handOver(std::string& item);
  // What the unquoted item's collected byte `byte` adds to the value; false when it does not fit.
  bool collect(char byte);

  std::size_t maxValue_;
  Phase phase_ = Phase::Start;
  Value valueMode_ = Value::Leading;
  std::uint64_t waitingSpaces_ = 0;
  std::string value_;
};

}  // namespace vantrel
