/*
 * Runs the ending of a program whose error nothing handled and checks what it prints, whether it
 * waits for a key and what becomes of open files. The message text is checked alone first, built
 * from just a RunError. The whole ending then runs on a fake clock, keyboard and output but with
 * real files in a temporary directory, once without a console and once with one.
 */
#include <gtest/gtest.h>

#include <string>

#include "cleanup/untrapped_failure.h"
#include "console/pause_clock.h"
#include "doubles/fake_console_devices.h"
#include "platform/files/posix_file_system.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

TEST(UntrappedFailureTest, TextNamesMessageModuleAndAddress) {
  // The 32-bit address is printed as two hex halves, high half first and with leading zeros:
  // 0x0001ABCD gives 0001:ABCD.
  EXPECT_EQ(untrappedFailureText(RunError(5, "Illegal function call", 0x0001ABCDu)),
            "\r\nIllegal function call in module VANTREL at address 0001:ABCD\r\n");
  EXPECT_EQ(RunError(99).message(), "Unprintable error");
}

TEST(UntrappedFailureTest, AwaitsAKeyOnlyWhenInputAndOutputAreTheConsole) {
  test::TempDir dir;
  PosixFileSystem disk(dir.path().string());
  DosDrive drive(disk);
  for (bool console : {false, true}) {
    test::FakeOutput output(true);
    test::FakeClock clock;
    test::FakeKeyboard keyboard(clock);
    TextFiles files(drive);
    dir.makeDirectory("qx/work");
    files.openForAppend("c:\\qx\\work\\callers.log", 2);
    files.writeLine(2, "held in the buffer");
    endAfterUntrappedFailure(RunError(5, "Illegal function call", 0),
                             {output, files, &keyboard, clock, console});
    std::string text = "\r\nIllegal function call in module VANTREL at address 0000:0000\r\n";
    if (console) text += "\r\nHit any key to return to system\r\n";
    EXPECT_EQ(output.bytes, text);
    EXPECT_EQ(keyboard.reads, console ? 1 : 0);
    // The keyboard is emptied once a key pressed as the failure struck has had a tick of the
    // PC's clock to settle, measured on the clock.
    const std::int64_t tick = tickTime(1);
    EXPECT_EQ(clock.sleeps,
              console ? std::vector<std::int64_t>{tick} : std::vector<std::int64_t>{});
    EXPECT_EQ(keyboard.discardTimes,
              console ? std::vector<std::int64_t>{tick} : std::vector<std::int64_t>{});
    // The log was opened in lower case and is looked up in upper case, so the match must ignore
    // case. As files is still alive here, it is the ending itself that has to close it.
    EXPECT_FALSE(files.isPathOpen("C:\\QX\\WORK\\CALLERS.LOG"));
    EXPECT_NE(dir.read("qx/work/CALLERS.LOG").find("held in the buffer\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace vantrel
