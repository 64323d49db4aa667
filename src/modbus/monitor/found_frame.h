#pragma once
// What the monitor finds in the bytes it hears: a CRC-valid frame, a frame whose CRC fails, the
// head of a frame cut short by a silence, or bytes that make no frame at all (noise). Times are
// offsets from the start of listening. Plain values.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

using MonitorMicros = std::chrono::microseconds;

enum class FoundKind : std::uint8_t { Frame, BadCrc, Short, Noise };

struct FoundFrame {
    FoundKind kind = FoundKind::Frame;
    std::vector<std::uint8_t> bytes;
    MonitorMicros start{0};       // the first byte's start bit, as estimated
    MonitorMicros end{0};         // the last byte's stop bit, as estimated
    MonitorMicros uncertainty{0}; // either time may be off by up to this
    // The silence before the frame, where the bytes on both sides of it came in different
    // reads and so the gap was measured; within one read it cannot be told.
    std::optional<MonitorMicros> gapBefore;
    // The longest the silence before it can have been, whatever the reads' latency; none before
    // the first frame. Below 3.5 characters, the gap was certainly too short.
    std::optional<MonitorMicros> gapAtMost;
};
