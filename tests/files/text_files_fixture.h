// A drive C: in a real temporary directory with text file channels over it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_error.h"
#include "files/dos_drive.h"
#include "files/posix_file_system.h"
#include "files/text_files.h"
#include "support/temp_dir.h"

namespace vantrel::testing {

// The number of the RunError `action` raises; 0 when it raises none.
template <typename Action>
int runErrorOf(Action&& action) {
  try {
    action();
  } catch (const RunError& error) {
    return error.number();
  }
  return 0;
}

class TextFilesTest : public ::testing::Test {
 protected:
  // Every item of input channel 1, read while isAtEnd gives false.
  std::vector<std::string> readAll(int channel = 1) {
    std::vector<std::string> items;
    while (!files.isAtEnd(channel)) items.push_back(files.readItem(channel));
    return items;
  }

  TempDir root;
  PosixFileSystem host{root.path().string()};
  DosDrive drive{host};
  TextFiles files{drive};
};

}  // namespace vantrel::testing
