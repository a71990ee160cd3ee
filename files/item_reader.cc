#include "files/item_reader.h"

#include <utility>

#include "common/run_error.h"

namespace vantrel {
namespace {

constexpr int CR = 13;
constexpr int LF = 10;
constexpr int QUOTE = '"';

}  // namespace

std::string ItemReader::read(ByteSource& source) {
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
        if (byte == ByteSource::END || byte == ',') return finish();
        if (byte == CR) {
          phase_ = Phase::AfterCr;
        } else if (byte == LF) {
          phase_ = Phase::LineFeeds;
        } else if (byte != 0 && !collect(static_cast<char>(byte))) {
          // The value is full: this byte begins the next piece.
          source.pushBack();
          return std::exchange(value_, std::string());
        }
        break;
      case Phase::LineFeeds:
        // An LF that did not follow a CR joins the lines on both sides of it.
        if (byte == LF) break;
        if (byte == ByteSource::END) return finish();
        phase_ = Phase::Collecting;
        if (byte != CR) source.pushBack();
        break;
      case Phase::AfterCr:
        if (byte != LF && byte != ByteSource::END) source.pushBack();
        return finish();
      case Phase::Quoted:
        if (byte == ByteSource::END) return finish();
        if (byte == QUOTE) {
          phase_ = Phase::AfterQuote;
        } else if (byte != 0 && !keep(static_cast<char>(byte))) {
          source.pushBack();
          return std::exchange(value_, std::string());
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
        return finish();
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
  value_.append(static_cast<std::size_t>(waitingSpaces_), ' ');
  waitingSpaces_ = 0;
  value_ += byte;
  return true;
}

bool ItemReader::keep(char byte) {
  if (value_.size() >= maxValue_) return false;
  value_ += byte;
  return true;
}

std::string ItemReader::finish() {
  phase_ = Phase::Start;
  valueMode_ = Value::Leading;
  waitingSpaces_ = 0;  // trailing spaces
  return std::exchange(value_, std::string());
}

}  // namespace vantrel
