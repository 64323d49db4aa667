/*
 * Reads the standard steady and system clocks, cut down to whole microseconds and whole
 * milliseconds respectively.
 */
#include "monotonic_clock.h"

std::chrono::microseconds MonotonicNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

std::int64_t WallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
