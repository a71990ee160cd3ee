// The pause: a countdown of clock ticks that a key press cuts short.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "console/pause_clock.h"
#include "doubles/fake_console_devices.h"

namespace vantrel::test {
namespace {

// Tick k falls at k * 65536 / 1193182 s; these are those times rounded up to a nanosecond.
constexpr std::int64_t TICK_18 = 988'657'221;
constexpr std::int64_t TICK_35 = 1'922'389'041;
constexpr std::int64_t TICK_36 = 1'977'314'442;
constexpr std::int64_t TICK_2385492 = 131'024'105'050'194;
constexpr std::int64_t SECOND = 1'000'000'000;

TEST(PauseTicks, EighteenPointTwoTicksASecondToTheNearestTick) {
  const struct {
    std::int32_t seconds;
    std::int64_t ticks;
  } cases[] = {
      {1, 18},
      {2, 36},
      {3, 55},
      {5, 91},
      {10, 182},
      {131071, 2'385'492},
      {0, 0},
      {-5, 0},
      {131072, 0},
      {std::numeric_limits<std::int32_t>::max(), 0},
      {std::numeric_limits<std::int32_t>::min(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(pauseTicks(c.seconds), c.ticks) << c.seconds;
}

TEST(PauseTicks, TicksFallOnWholePeriodsWithoutDrift) {
  EXPECT_EQ(tickTime(0), 0);
  EXPECT_EQ(tickTime(18), TICK_18);
  EXPECT_EQ(tickTime(2385492), TICK_2385492);
  EXPECT_EQ(firstTickAfter(0), 1);
  EXPECT_EQ(firstTickAfter(TICK_18 - 1), 18);  // just before the tick's exact time
  EXPECT_EQ(firstTickAfter(TICK_18), 19);
  // A day's worth of ticks lands where the exact period puts it.
  EXPECT_EQ(tickTime(1'573'040), 86'399'853'031'642);
}

TEST(Pause, OneSecondIsEighteenTicksFromTheFirstTickAfterTheCall) {
  const struct {
    std::int64_t start;
    std::int64_t end;
  } cases[] = {
      {0, TICK_18},            // on a tick: the countdown starts with the next one
      {1, TICK_18},            // just after a tick: the longest pause, 18 periods
      {TICK_18 - 1, TICK_35},  // just before a tick: the shortest, just over 17 periods
      {TICK_18, TICK_36},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    ConsoleRig rig;
    rig.clock.time = c.start;
    rig.console.sleepSeconds(1);
    EXPECT_EQ(rig.clock.time, c.end);
    const std::int64_t length = c.end - c.start;
    EXPECT_GT(length, 933'731'819) << "more than 17 tick periods";
    EXPECT_LE(length, 988'657'221) << "at most 18 tick periods";
  }
}

TEST(Pause, LongestCountdownAndFiveSeconds) {
  ConsoleRig rig;
  rig.console.sleepSeconds(131071);
  EXPECT_EQ(rig.clock.time, TICK_2385492);
  ConsoleRig five;
  five.console.sleepSeconds(5);
  EXPECT_EQ(five.clock.time, tickTime(91));
}

TEST(Pause, AKeyPressEndsItAtOnceAndStaysQueued) {
  ConsoleRig rig;
  rig.clock.time = 10 * SECOND;
  rig.keyboard.pressAt(10 * SECOND + 400'000'000);
  rig.console.sleepSeconds(1);
  EXPECT_EQ(rig.clock.time, 10 * SECOND + 400'000'000);
  EXPECT_EQ(rig.keyboard.typed, 1u);
  EXPECT_EQ(rig.keyboard.reads, 0);
  EXPECT_TRUE(rig.keyboard.discardTimes.empty());
  // The next pause lasts its full time again.
  const std::int64_t start = rig.clock.time;
  rig.console.sleepSeconds(1);
  EXPECT_GT(rig.clock.time - start, 933'731'819);
  EXPECT_EQ(rig.keyboard.typed, 1u);
}

TEST(Pause, KeysTypedBeforeTheCallDoNotCount) {
  ConsoleRig rig;
  rig.keyboard.typed = 3;
  rig.console.sleepSeconds(1);
  EXPECT_EQ(rig.clock.time, TICK_18);
  ASSERT_EQ(rig.keyboard.waits.size(), 1u);
  EXPECT_EQ(rig.keyboard.waits[0].baseline, 3u);
  EXPECT_EQ(rig.keyboard.waits[0].deadline, TICK_18);
}

TEST(Pause, WithoutACountdownOnlyAKeyEndsIt) {
  for (const std::int32_t seconds : {0, -5, 131072}) {
    SCOPED_TRACE(seconds);
    ConsoleRig rig;
    rig.keyboard.pressAt(3600 * SECOND);
    rig.console.sleepSeconds(seconds);
    EXPECT_EQ(rig.clock.time, 3600 * SECOND);
    ASSERT_EQ(rig.keyboard.waits.size(), 1u);
    EXPECT_LT(rig.keyboard.waits[0].deadline, 0) << "no time limit";
  }
}

TEST(Pause, WithoutAKeyboardItRunsItsLengthOrEndsAtOnce) {
  FakeClock clock;
  FakeOutput output(false);
  TextConsole console({nullptr, nullptr, &clock, &output});
  console.sleepSeconds(1);
  EXPECT_EQ(clock.sleeps, (std::vector<std::int64_t>{TICK_18}));
  // A headless run never waits for a key that cannot come.
  console.sleepSeconds(0);
  console.sleepSeconds(-5);
  EXPECT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(clock.time, TICK_18);
}

}  // namespace
}  // namespace vantrel::test
