/*
 * Cuts a byte stream into items with a state machine whose state outlives each call. read()
 * fetches byte by byte and switches on phase_; bytes of an unquoted item go through collect(),
 * which decides by valueMode_ what is kept, while quoted bytes go straight to keep(). When a byte
 * does not fit, it is pushed back and handOver() delivers the piece with phase_ and valueMode_
 * untouched, so the next read resumes there. finish() resets the state before handing over the
 * last piece.
 */
#include "files/items/item_rules.h"

#include <algorithm>
#include <string_view>

#include "common/run_error.h"
#include "files/items/item_bytes.h"

namespace vantrel {

using namespace item_bytes;

void ItemReader::read(ByteSource& source, std::string& item) {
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
        // The byte in hand already belongs to the item, so it falls through to be judged without a
        // second fetch; a comma here gives an empty item.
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
          // A run is appended straight to value_, so it may start only with no spaces waiting;
          // otherwise they would land after bytes they came before.
          if (valueMode_ == Value::Plain && waitingSpaces_ == 0) keepPlainRun(source);
        }
        break;
      case Phase::LineFeeds:
        // An LF that did not follow a CR joins the lines on both sides of it.
        if (byte == LF) break;
        if (byte == ByteSource::END) return finish(item);
        phase_ = Phase::Collecting;
        // A CR here is dropped with the LFs and does not end the item. Any other byte goes back
        // for Collecting to judge, so a comma after LFs still ends it.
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
          keepQuotedRun(source);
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
  // With maxValue_ 5, "abc" kept and 4 spaces before an x, room is 2: two spaces fill the piece,
  // two stay waiting, and read() pushes the x back. Equality counts as full too, since no room
  // would remain for `byte`.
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

void ItemReader::keepPlainRun(ByteSource& source) {
  const std::string_view bytes = source.buffered();
  // Capped at the room left, so the append cannot pass maxValue_; with no room the run is 0 and
  // nothing is consumed.
  const std::size_t limit = std::min(bytes.size(), maxValue_ - value_.size());
  std::size_t run = 0;
  while (run < limit && isKept(PLAIN_VALUE, bytes[run])) ++run;
  if (run == 0) return;
  value_.append(bytes.data(), run);
  source.consume(run);
}

void ItemReader::keepQuotedRun(ByteSource& source) {
  const std::string_view bytes = source.buffered();
  const std::size_t limit = std::min(bytes.size(), maxValue_ - value_.size());
  const std::size_t run = runEnd<true>(bytes.data(), 0, limit);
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
