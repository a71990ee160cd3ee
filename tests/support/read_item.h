// The next item of an input channel as a text of its own, for tests that keep the items.
#pragma once

#include <string>

#include "files/channels/text_files.h"

namespace vantrel::test {

inline std::string readItem(TextFiles& files, int channel) {
  ItemText item;
  files.readItem(channel, item);
  return std::string(item.view());
}

}  // namespace vantrel::test
