#pragma once
// The one time source of the system: a 32-bit millisecond tick on the
// monotonic clock (speed sampler, timers) and the wall clock (request
// signing). Tests pin either through the setters; any thread may read.
#include <cstdint>
#include <ctime>
#include <functional>

namespace platform {

// Milliseconds since an arbitrary start; wraps after about 49.7 days.
uint32_t TickCount();

// Seconds since the epoch, UTC.
std::time_t WallClock();

// The calendar fields of seconds in UTC; false when they cannot be had.
bool UtcTime(std::time_t seconds, std::tm& out);

// Replace the sources (an empty function restores the real clock).
void SetTickSource(std::function<uint32_t()> source);
void SetWallClockSource(std::function<std::time_t()> source);

}  // namespace platform
