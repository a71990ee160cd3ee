// The PC's clock tick on a monotonic clock, and the length of a pause in ticks.
#pragma once

#include <cstdint>

namespace vantrel {

// One tick lasts 65536 / 1193182 s (about 54.925 ms): the PC's timer chip counts at
// 1,193,182 Hz and the system clock ticks every 65536 counts. Ticks fall at whole multiples
// of that period on the clock's time scale.
inline constexpr std::int64_t TICK_COUNTS = 65536;
inline constexpr std::int64_t TIMER_HZ = 1193182;

// The number of ticks of a pause of `seconds`: 18.2 a second to the nearest tick for
// 1 to 131,071 seconds; 0 (no countdown) for any other value.
std::int64_t pauseTicks(std::int32_t seconds);

// The index of the first tick strictly after `nanoseconds`.
std::int64_t firstTickAfter(std::int64_t nanoseconds);

// The time of tick `tick`, rounded up to a whole nanosecond.
std::int64_t tickTime(std::int64_t tick);

// When a pause of `seconds` that starts at `now` runs out: its countdown starts at the first
// tick after `now` and goes down by one at each tick. -1 when the pause has no countdown.
std::int64_t pauseDeadline(std::int32_t seconds, std::int64_t now);

}  // namespace vantrel
