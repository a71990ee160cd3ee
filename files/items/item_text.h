// The text of the item read last from an input channel.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// The longest text: an item longer than this comes in pieces of this many bytes.
inline constexpr std::size_t MAX_TEXT_BYTES = 32767;

class InputChannel;

// Where the item lay whole in the channel's block, with nothing dropped inside its value, the
// text is shown where it lies there, with no copy; otherwise the item is kept in room of its
// own, reused from item to item. Either way the text stays valid until the next readItem from
// that channel or its close; isAtEnd leaves it as it is.
class ItemText {
 public:
  std::string_view view() const { return text_; }
  operator std::string_view() const { return text_; }

 private:
  friend class InputChannel;
  std::string_view text_;
  std::string own_;
};

}  // namespace vantrel
