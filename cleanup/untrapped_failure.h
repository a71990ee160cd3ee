// The end of the program after a failure that no stage took.
#pragma once

#include <string>

#include "common/run_error.h"
#include "console/console_host.h"
#include "files/channels/text_files.h"

namespace vantrel {

// "<CR LF><message> in module VANTREL at address XXXX:XXXX<CR LF>".
std::string untrappedFailureText(const RunError& error);

struct UntrappedFailureHost {
  StandardOutput& output;
  TextFiles& files;
  Keyboard* keyboard;  // null without a keyboard
  Clock& clock;
  bool inputAndOutputAreConsole;
};

// Writes the failure text to standard output, closes every channel (writing what they hold),
// and, when standard input and output are both the console, asks for a key and waits for it.
void endAfterUntrappedFailure(const RunError& error, UntrappedFailureHost host);

}  // namespace vantrel
