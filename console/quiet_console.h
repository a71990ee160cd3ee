// A console that shows nothing and never pauses: for a run that only tells what it would do.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console_operations.h"

namespace vantrel {

class QuietConsole final : public Console {
 public:
  void clearScreen() override {}
  void locate(int, int) override {}
  void setColor(int, int) override {}
  void printLine(std::string_view) override {}
  void beep() override {}
  void sleepSeconds(std::int32_t) override {}
};

}  // namespace vantrel
