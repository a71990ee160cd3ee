#include "console/pause_clock.h"

namespace vantrel {

namespace {

// Tick times need products beyond 64 bits: nanoseconds times 1,193,182.
__extension__ typedef __int128 Wide;

constexpr Wide NANOSECONDS_PER_SECOND = 1'000'000'000;
constexpr Wide TICK_NANOSECONDS_NUMERATOR = TICK_COUNTS * NANOSECONDS_PER_SECOND;

Wide floorDivide(Wide a, Wide b) {
  const Wide quotient = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? quotient - 1 : quotient;
}

}  // namespace

std::int64_t pauseTicks(std::int32_t seconds) {
  if (seconds < 1 || seconds > 131071) return 0;
  return 18 * std::int64_t{seconds} + (std::int64_t{seconds} + 2) / 5;
}

std::int64_t firstTickAfter(std::int64_t nanoseconds) {
  return static_cast<std::int64_t>(
      floorDivide(Wide{nanoseconds} * TIMER_HZ, TICK_NANOSECONDS_NUMERATOR) + 1);
}

std::int64_t tickTime(std::int64_t tick) {
  return static_cast<std::int64_t>(
      -floorDivide(-(Wide{tick} * TICK_NANOSECONDS_NUMERATOR), Wide{TIMER_HZ}));
}

std::int64_t pauseDeadline(std::int32_t seconds, std::int64_t now) {
  const std::int64_t ticks = pauseTicks(seconds);
  if (ticks == 0) return -1;
  // The first tick after the call takes the countdown from `ticks` to `ticks` - 1.
  return tickTime(firstTickAfter(now) + ticks - 1);
}

}  // namespace vantrel
