// A drive whose path holds a terminal's control sequences (a new window title, a cleared screen)
// and a byte that is no UTF-8: the dry run shows them escaped, never raw, and so does every line
// on standard error; a run's report on standard output stays byte for byte as it is. A drive
// whose name holds a line end and a forged line after it, turned round by a bidirectional
// override: the dry run's heading stays one line, and the forged line none of its own.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "faults/child_process.h"
#include "support/account_runs.h"
#include "support/headless_run.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using namespace test;

const std::string DRIVE = "drive\x1b]0;title\a\x1b[2J\x9b";

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80                   ? 1
                         : lead >= 0xc2 && lead < 0xe0 ? 2
                         : lead >= 0xe0 && lead < 0xf0 ? 3
                         : lead >= 0xf0 && lead < 0xf5 ? 4
                                                       : 0;
    if (length == 0 || i + length > text.size()) return false;
    unsigned code = lead;
    if (length > 1) code &= 0x7fu >> length;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = code << 6 | (next & 0x3f);
    }
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || (code >= 0xd800 && code < 0xe000) || code > 0x10ffff) return false;
    i += length;
  }
  return true;
}

TEST(EscapesTest, ADrivePathOfControlBytesReachesNoTerminalRaw) {
  TempDir dir;
  dir.write(DRIVE + "/qx/QXDOORS.DAT", "stale");
  dir.makeDirectory(DRIVE + "/qx/work");
  // Not a file: a reason line on standard error.
  dir.makeDirectory(DRIVE + "/qx/CALLERS.TMP");

  EXPECT_TRUE(waitForChild(spawnHeadless({VANTREL_BINARY, "--dry-run"}, dir / DRIVE, dir / "dry"))
                  .exitedWith(0));
  const std::string dry = dir.read("dry");
  EXPECT_TRUE(writesOnlyPlainText(dry)) << dry;
  EXPECT_TRUE(isUtf8(dry)) << dry;
  EXPECT_NE(dry.find("\\x1b"), std::string::npos) << dry;
  EXPECT_NE(dry.find("\\x07"), std::string::npos) << dry;
  EXPECT_TRUE(writesOnlyPlainText(dir.read("dry.err"))) << dir.read("dry.err");

  EXPECT_TRUE(
      waitForChild(spawnHeadless({VANTREL_BINARY}, dir / DRIVE, dir / "run")).exitedWith(0));
  EXPECT_EQ(dir.read("run"), headlessReport({1}));
  const std::string reasons = dir.read("run.err");
  EXPECT_NE(reasons.find("vantrel: "), std::string::npos);
  EXPECT_TRUE(writesOnlyPlainText(reasons)) << reasons;
  EXPECT_TRUE(isUtf8(reasons)) << reasons;
}

TEST(EscapesTest, ADriveNameCannotForgeALineOfTheDryRun) {
  TempDir dir;
  const std::string drive =
      "drive\nstage 1: c:\\qx\\qxdoors.dat (qx/QXDOORS.DAT): would be deleted \xe2\x80\xae"
      "tad.sroodxq";
  dir.write(drive + "/qx/work/CALLERS.LOG", "");

  EXPECT_TRUE(waitForChild(spawnHeadless({VANTREL_BINARY, "--dry-run"}, dir / drive, dir / "dry"))
                  .exitedWith(0));
  std::vector<std::string> lines;
  std::istringstream dry(dir.read("dry"));
  for (std::string line; std::getline(dry, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u) << dir.read("dry");  // the heading and one line a stage
  EXPECT_EQ(lines[0].rfind("vantrel ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("drive\\x0astage 1: "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\\xe2\\x80\\xaetad.sroodxq"), std::string::npos) << lines[0];
  for (std::size_t stage = 1; stage < lines.size(); ++stage) {
    EXPECT_EQ(lines[stage].rfind("stage " + std::to_string(stage) + ": c:\\qx\\", 0), 0u)
        << lines[stage];
  }
  EXPECT_EQ(lines[1].find("would be deleted"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace vantrel
