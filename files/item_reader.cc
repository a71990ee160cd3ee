#include "files/item_reader.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "common/run_error.h"

namespace vantrel {
namespace {

constexpr int CR = 13;
constexpr int LF = 10;
constexpr int QUOTE = '"';

struct ByteTable {
  bool kept[256];
};
template <typename Test>
constexpr ByteTable byteTable(Test test) {
  ByteTable table{};
  for (int byte = 0; byte < 256; ++byte) table.kept[byte] = test(byte);
  return table;
}
// What an unquoted item keeps unchanged once its value has begun: every byte but the ones that
// end it, a LF, a 0 and a space (which may turn out to be trailing).
constexpr ByteTable PLAIN_RUN =
    byteTable([](int b) { return b != ',' && b != CR && b != LF && b != 0 && b != ' '; });
// What a quoted item keeps unchanged: every byte but its closing quote and a 0.
constexpr ByteTable QUOTED_RUN = byteTable([](int b) { return b != QUOTE && b != 0; });
// What an unquoted item's bytes run over up to what ends it, when no LF or 0 is among them.
constexpr ByteTable UNQUOTED_ITEM =
    byteTable([](int b) { return b != ',' && b != CR && b != LF && b != 0; });

bool isKept(const ByteTable& table, char byte) {
  return table.kept[static_cast<unsigned char>(byte)];
}

// An item read from `bytes` at once: its value is bytes[begin, end) and it takes `taken` bytes.
struct WholeItem {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t taken = 0;
};

// The item at the start of `bytes` when `bytes` holds all of it and what ends it, and it meets
// none of the rarer rules: no LF or 0 in it, no quote after leading tabs, not the end of the
// data. Nullopt otherwise; the byte-by-byte rules then apply.
std::optional<WholeItem> wholeItem(std::string_view bytes) {
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  while (at < size && bytes[at] == ' ') ++at;
  if (at == size) return std::nullopt;
  WholeItem item;
  if (bytes[at] == QUOTE) {
    item.begin = at + 1;
    item.end = item.begin;
    while (item.end < size && isKept(QUOTED_RUN, bytes[item.end])) ++item.end;
    if (item.end == size || bytes[item.end] != QUOTE) return std::nullopt;
    at = item.end + 1;
    while (at < size && bytes[at] == ' ') ++at;
    if (at == size) return std::nullopt;
    // Any byte but a comma or a CR ends the item without being taken.
    if (bytes[at] != ',' && bytes[at] != CR) {
      item.taken = at;
      return item;
    }
  } else {
    item.begin = at;
    while (item.begin < size && (bytes[item.begin] == ' ' || bytes[item.begin] == '\t'))
      ++item.begin;
    if (item.begin < size && bytes[item.begin] == QUOTE) return std::nullopt;
    at = item.begin;
    while (at < size && isKept(UNQUOTED_ITEM, bytes[at])) ++at;
    if (at == size || (bytes[at] != ',' && bytes[at] != CR)) return std::nullopt;
    item.end = at;
    while (item.end > item.begin && bytes[item.end - 1] == ' ') --item.end;
  }
  // A comma is taken; a CR is taken together with an LF right after it.
  if (bytes[at] == CR) {
    if (at + 1 == size) return std::nullopt;
    if (bytes[at + 1] == LF) ++at;
  }
  item.taken = at + 1;
  return item;
}

}  // namespace

void ItemReader::read(ByteSource& source, std::string& item) {
  if (phase_ == Phase::Start) {
    // Most items lie whole in the source's buffer: they are cut out in one go.
    const std::string_view bytes = source.buffered();
    const std::optional<WholeItem> whole = wholeItem(bytes);
    if (whole && whole->end - whole->begin <= maxValue_) {
      item.assign(bytes.data() + whole->begin, whole->end - whole->begin);
      source.consume(whole->taken);
      return;
    }
  }
  for (;;) {
    const int byte = source.fetch();
    switch (phase_) {
      case Phase::Start:
        if (byte == ByteSource::END) throw RunError(err::INPUT_PAST_END_OF_FILE);
        if (byte == ' ') break;
        if (byte == QUOTE) {
          phase_ = Phase::Quoted;
          break;
        }
        phase_ = Phase::Collecting;
        valueMode_ = Value::Leading;
        [[fallthrough]];
      case Phase::Collecting:
        if (byte == ByteSource::END || byte == ',') return finish(item);
        if (byte == CR) {
          phase_ = Phase::AfterCr;
        } else if (byte == LF) {
          phase_ = Phase::LineFeeds;
        } else if (byte != 0) {
          if (!collect(static_cast<char>(byte))) {
            // The value is full: this byte begins the next piece.
            source.pushBack();
            handOver(item);
            return;
          }
          if (valueMode_ == Value::Plain && waitingSpaces_ == 0) keepRun(source, PLAIN_RUN.kept);
        }
        break;
      case Phase::LineFeeds:
        // An LF that did not follow a CR joins the lines on both sides of it.
        if (byte == LF) break;
        if (byte == ByteSource::END) return finish(item);
        phase_ = Phase::Collecting;
        if (byte != CR) source.pushBack();
        break;
      case Phase::AfterCr:
        if (byte != LF && byte != ByteSource::END) source.pushBack();
        return finish(item);
      case Phase::Quoted:
        if (byte == ByteSource::END) return finish(item);
        if (byte == QUOTE) {
          phase_ = Phase::AfterQuote;
        } else if (byte != 0) {
          if (!keep(static_cast<char>(byte))) {
            source.pushBack();
            handOver(item);
            return;
          }
          keepRun(source, QUOTED_RUN.kept);
        }
        break;
      case Phase::AfterQuote:
        if (byte == ' ') break;
        if (byte == CR) {
          phase_ = Phase::AfterCr;
          break;
        }
        // A comma ends the item; any other byte ends it too and begins the next item.
        if (byte != ',' && byte != ByteSource::END) source.pushBack();
        return finish(item);
    }
  }
}

bool ItemReader::collect(char byte) {
  switch (valueMode_) {
    case Value::Leading:
      if (byte == ' ' || byte == '\t') return true;
      if (byte == QUOTE) {
        valueMode_ = Value::Quote;
        return true;
      }
      valueMode_ = Value::Plain;
      return keep(byte);
    case Value::Plain:
      if (byte == ' ') {
        ++waitingSpaces_;
        return true;
      }
      return keepAfterSpaces(byte);
    case Value::Quote:
      if (byte == QUOTE) {
        valueMode_ = Value::Ignored;
        return true;
      }
      return keep(byte);
    case Value::Ignored:
      return true;
  }
  return true;
}

bool ItemReader::keepAfterSpaces(char byte) {
  const std::size_t room = maxValue_ - value_.size();
  if (waitingSpaces_ >= room) {
    // The spaces fill this piece; those left over wait for the next one, before `byte`.
    value_.append(room, ' ');
    waitingSpaces_ -= room;
    return false;
  }
  if (waitingSpaces_ != 0) value_.append(static_cast<std::size_t>(waitingSpaces_), ' ');
  waitingSpaces_ = 0;
  value_ += byte;
  return true;
}

void ItemReader::keepRun(ByteSource& source, const bool (&kept)[256]) {
  const std::string_view bytes = source.buffered();
  const std::size_t limit = std::min(bytes.size(), maxValue_ - value_.size());
  std::size_t run = 0;
  while (run < limit && kept[static_cast<unsigned char>(bytes[run])]) ++run;
  if (run == 0) return;
  value_.append(bytes.data(), run);
  source.consume(run);
}

bool ItemReader::keep(char byte) {
  if (value_.size() >= maxValue_) return false;
  value_ += byte;
  return true;
}

void ItemReader::handOver(std::string& item) {
  // The caller's old text becomes the room for the next value.
  item.swap(value_);
  value_.clear();
}

void ItemReader::finish(std::string& item) {
  phase_ = Phase::Start;
  valueMode_ = Value::Leading;
  waitingSpaces_ = 0;  // trailing spaces
  handOver(item);
}

}  // namespace vantrel
