// A drive C: in a real temporary directory with text file channels over it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_error.h"
#include "doubles/faulty_file_system.h"
#include "files/channels/text_files.h"
#include "files/dos/dos_drive.h"
#include "platform/files/posix_file_system.h"
#include "support/read_item.h"
#include "support/run_error_of.h"
#include "support/temp_dir.h"

namespace vantrel::test {

// The caller list and the caller log as the run names them.
inline constexpr const char* INPUT_PATH = "c:\\qx\\callers.tmp";
inline constexpr const char* LOG_PATH = "c:\\qx\\work\\callers.log";

enum class ChannelState { Free, Input, Append };

// What channel `channel` is, told by isAtEnd, which changes nothing a caller can see.
inline ChannelState stateOf(TextFiles& files, int channel) {
  switch (runErrorOf([&] { files.isAtEnd(channel); })) {
    case 0:
      return ChannelState::Input;
    case err::BAD_FILE_MODE:
      return ChannelState::Append;
    default:
      return ChannelState::Free;
  }
}

class TextFilesTest : public testing::Test {
 protected:
  // Every item of input channel 1, read while isAtEnd gives false.
  std::vector<std::string> readAll(int channel = 1) {
    std::vector<std::string> items;
    while (!files.isAtEnd(channel)) items.push_back(readItem(files, channel));
    return items;
  }

  TempDir root;
  PosixFileSystem host{root.path().string()};
  DosDrive drive{host};
  TextFiles files{drive};
};

// The same over a host file system that counts its calls and fails the ones it is told to.
class FaultyTextFilesTest : public testing::Test {
 protected:
  using Call = FaultyFileSystem::Call;

  TempDir root;
  PosixFileSystem real{root.path().string()};
  FaultyFileSystem host{real};
  DosDrive drive{host};
  TextFiles files{drive};
};

}  // namespace vantrel::test
