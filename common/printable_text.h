// Text from the host (paths, names) made safe to show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// `text` with every control byte (below 32, and 127), every C1 control and every byte that is
// not part of valid UTF-8 written as \xHH, so that nothing from the host can move the cursor,
// retitle the window or clear the screen. The line end '\n' is kept when `keepLineEnds`.
std::string printableText(std::string_view text, bool keepLineEnds = false);

}  // namespace vantrel
