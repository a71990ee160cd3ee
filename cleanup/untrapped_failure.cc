#include "cleanup/untrapped_failure.h"

#include <cstdio>

#include "cleanup/run_constants.h"
#include "console/pause_clock.h"

namespace vantrel {

std::string untrappedFailureText(const RunError& error) {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", (error.address() >> 16) & 0xFFFFu,
                error.address() & 0xFFFFu);
  std::string text = "\r\n";
  text += error.message();
  text += " in module ";
  text += MODULE_NAME;
  text += " at address ";
  text += address;
  text += "\r\n";
  return text;
}

namespace {

// The failure text, written without taking memory when it fits a line of the stack: the
// failure may be that there is none.
void writeUntrappedFailureText(const RunError& error, StandardOutput& output) {
  char text[256];
  const int length = std::snprintf(
      text, sizeof text, "\r\n%s in module %.*s at address %04X:%04X\r\n", error.message().c_str(),
      static_cast<int>(MODULE_NAME.size()), MODULE_NAME.data(), (error.address() >> 16) & 0xFFFFu,
      error.address() & 0xFFFFu);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof text) {
    output.write(std::string_view(text, static_cast<std::size_t>(length)));
  } else {
    output.write(untrappedFailureText(error));
  }
}

}  // namespace

void endAfterUntrappedFailure(const RunError& error, UntrappedFailureHost host) {
  writeUntrappedFailureText(error, host.output);
  // Every channel is closed and its text written; a channel that fails is freed all the same,
  // so this ends.
  for (;;) {
    try {
      host.files.closeAll();
      break;
    } catch (const RunError&) {
    }
  }
  if (host.inputAndOutputAreConsole && host.keyboard != nullptr) {
    host.output.write("\r\nHit any key to return to system");
    // A short fixed delay before the keyboard is emptied, so a key still bouncing is dropped:
    // one tick of the PC's clock (the time of tick 1 from the clock's start), on the clock.
    host.clock.sleepUntil(host.clock.now() + tickTime(1));
    host.keyboard->discardPending();
    host.keyboard->readKey();
    host.output.write("\r\n");
  }
}

}  // namespace vantrel
