#pragma once
// The clocks the recorder stamps the line's events with: a monotonic one for durations within
// and between attempts, and the wall clock for when a record was made. Inline: an exchange
// reads them several times.

#include <chrono>
#include <cstdint>
#include <ctime>

inline std::chrono::microseconds MonotonicNow() {
#ifdef CLOCK_MONOTONIC
    // steady_clock's own clock, read without its two calls' detour
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::nanoseconds(now.tv_nsec));
#else
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
#endif
}

// Milliseconds since the epoch, UTC.
inline std::int64_t WallClockMs() {
#ifdef CLOCK_REALTIME
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
#else
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
#endif
}
