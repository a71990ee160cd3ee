// A console that records the operations the run calls, one line each, and can fail on demand.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/console_operations.h"

namespace vantrel::test {

class RecordingConsole final : public Console {
 public:
  std::vector<std::string> calls;
  // Called before each operation is recorded with the operation's line; may throw a RunError.
  std::function<void(const std::string&)> before;

  void clearScreen() override { record("clearScreen"); }
  void locate(int row, int column) override {
    record("locate " + std::to_string(row) + "," + std::to_string(column));
  }
  void setColor(int foreground, int background) override {
    record("color " + std::to_string(foreground) + "," + std::to_string(background));
  }
  void printLine(std::string_view text) override { record("print " + std::string(text)); }
  void beep() override { record("beep"); }
  void sleepSeconds(std::int32_t seconds) override { record("sleep " + std::to_string(seconds)); }

 private:
  void record(const std::string& line) {
    if (before) before(line);
    calls.push_back(line);
  }
};

}  // namespace vantrel::test
