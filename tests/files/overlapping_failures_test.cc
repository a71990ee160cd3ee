// The overlapping layer under the text file channels when one host call fails: a read that fails
// or is refused, a failed write, a full disk or a short write ends the merge's copy where and as
// it ends without the layer, with the same log on the disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <ostream>
#include <string>

#include "doubles/faulty_file_system.h"
#include "overlapping_copy.h"

namespace vantrel::test {
namespace {

using namespace overlapping;
using Call = FaultyFileSystem::Call;

// A list of several blocks with a long log behind it, for the failures below.
const std::string& failureList() {
  static const std::string list = realisticList(6 * BLOCK + 100);
  return list;
}

// A failure of one host call, through the layer, ends the copy where and as it ends without the
// layer: a read at the item whose block it is, a write at that block or a later item, or at the
// latest in closing the log, and in every case with the same log on the disk and as many
// failures raised by the closing at the end. The log never has a hole: the blocks after a failed
// one are never written.
struct Fault {
  const char* name;
  Call call;
  int code;  // 0: a write that stores only its first 100 bytes
  bool sameStep;
};

void PrintTo(const Fault& f, std::ostream* out) {
  *out << f.name;
}

class OneFailure : public testing::TestWithParam<Fault> {};

TEST_P(OneFailure, EndsTheCopyWithTheSameLogAsWithoutTheLayer) {
  const Fault& f = GetParam();
  Drive drive(failureList(), OLD_LOG);
  const CopyEnd clean = drive.copy(false);
  std::size_t calls = 0;
  for (const auto& [path, fileCalls] : drive.calls()) {
    for (const auto& call : fileCalls) {
      if (call.what == (f.call == Call::ReadAt ? "read" : "write")) ++calls;
    }
  }
  ASSERT_GT(calls, 6u);
  for (std::size_t nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE("call " + std::to_string(nth) + " of " + std::to_string(calls));
    auto arm = [&](FaultyFileSystem& faulty) {
      if (f.code == 0) {
        faulty.shortWrite(static_cast<int>(nth), 100);
      } else {
        faulty.failCall(f.call, static_cast<int>(nth), f.code);
      }
    };
    drive.restoreLog(OLD_LOG);
    const CopyEnd direct = drive.copy(false, arm);
    ASSERT_NE(direct.error, 0);
    EXPECT_LT(direct.log.size(), clean.log.size());
    for (std::size_t slots : RING_SIZES) {
      SCOPED_TRACE("rings of " + std::to_string(slots) + " blocks");
      drive.restoreLog(OLD_LOG);
      const CopyEnd overlapped = drive.copy(true, arm, slots);
      EXPECT_EQ(overlapped.error, direct.error);
      EXPECT_EQ(overlapped.log, direct.log);
      // The failure told again by the layer's later syncs and closes is not raised twice.
      EXPECT_EQ(overlapped.closeFailures, direct.closeFailures);
      if (f.sameStep) {
        EXPECT_EQ(overlapped.step, direct.step);
      } else {
        // Written behind, a failed block is told by a later call, at the latest by the close.
        EXPECT_GE(overlapped.itemsWritten, direct.itemsWritten);
        EXPECT_FALSE(overlapped.step.empty());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, OneFailure,
                         testing::Values(Fault{"ReadFails", Call::ReadAt, EIO, true},
                                         Fault{"ReadRefused", Call::ReadAt, EACCES, true},
                                         Fault{"WriteFails", Call::WriteAt, EIO, false},
                                         Fault{"DiskFull", Call::WriteAt, ENOSPC, false},
                                         Fault{"ShortWrite", Call::WriteAt, 0, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace vantrel::test
