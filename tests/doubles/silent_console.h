// A console that shows nothing and never pauses: a run over it costs its file work alone.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console_operations.h"

namespace vantrel::test {

class SilentConsole final : public Console {
 public:
  void clearScreen() override {}
  void locate(int, int) override {}
  void setColor(int, int) override {}
  void printLine(std::string_view) override {}
  void beep() override {}
  void sleepSeconds(std::int32_t) override {}
};

}  // namespace vantrel::test
