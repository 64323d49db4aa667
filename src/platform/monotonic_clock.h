#pragma once
// The clocks the recorder stamps the line's events with: a monotonic one for durations within
// and between attempts, and the wall clock for when a record was made.

#include <chrono>
#include <cstdint>

std::chrono::microseconds MonotonicNow();
// Milliseconds since the epoch, UTC.
std::int64_t WallClockMs();
