// Text from the host (paths, names) made safe to show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// `text` with every control byte (below 32, and 127, the line end included), every C1 control,
// every Unicode bidirectional control (U+202A to U+202E, U+2066 to U+2069) and every byte that is
// not part of valid UTF-8 written as \xHH, so that nothing from the host can move the cursor,
// retitle the window, clear the screen, start a line of its own or reorder the text shown after
// it. Each line a run writes is escaped on its own, before its line end is added.
std::string printableText(std::string_view text);

}  // namespace vantrel
