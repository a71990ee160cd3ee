#include "cleanup/untrapped_failure.h"

#include <cstdio>

#include "cleanup/run_constants.h"
#include "console/pause_clock.h"

namespace vantrel {

namespace {

// The failure text into the `room` bytes at `text`, ended by a NUL byte as snprintf does; gives
// its length, which may be more than fits.
int formatFailureText(const RunError& error, char* text, std::size_t room) {
  return std::snprintf(text, room, "\r\n%s in module %.*s at address %04X:%04X\r\n",
                       error.message().c_str(), static_cast<int>(MODULE_NAME.size()),
                       MODULE_NAME.data(), (error.address() >> 16) & 0xFFFFu,
                       error.address() & 0xFFFFu);
}

}  // namespace

std::string untrappedFailureText(const RunError& error) {
  const int length = formatFailureText(error, nullptr, 0);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  formatFailureText(error, text.data(), text.size() + 1);
  return text;
}

namespace {

// The failure text, written without taking memory when it fits a line of the stack: the
// failure may be that there is none.
void writeUntrappedFailureText(const RunError& error, StandardOutput& output) {
  char text[256];
  const int length = formatFailureText(error, text, sizeof text);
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
