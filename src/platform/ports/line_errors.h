#pragma once
// Line errors the kernel counts on a serial port (its interrupt counters), as differences over
// an attempt: characters with a framing or parity error, characters lost to an overrun, breaks.

#include <cstdint>

struct LineErrorCounts {
    std::uint32_t framing = 0;
    std::uint32_t parity = 0;
    std::uint32_t overrun = 0;
    std::uint32_t breaks = 0;

    bool Any() const { return framing || parity || overrun || breaks; }
    // What was counted since `before`; counters that went back (a reopened port) count from 0.
    LineErrorCounts Since(const LineErrorCounts &before) const {
        auto since = [](std::uint32_t now, std::uint32_t then) {
            return now >= then ? now - then : now;
        };
        return {since(framing, before.framing), since(parity, before.parity),
                since(overrun, before.overrun), since(breaks, before.breaks)};
    }
    friend bool operator==(const LineErrorCounts &, const LineErrorCounts &) = default;
};
