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
    // The reads that brought its first and its last byte, counted from 0 over the listening.
    // Within one read the bytes are laid back to back, so a time between two of them is only
    // known across reads.
    std::uint32_t firstRead = 0;
    std::uint32_t lastRead = 0;
    // Of the start and the end alone, as a reply's time needs them: a byte that ends its read
    // is timed by the read, one before it only within the whole read latency, as the bytes
    // after it in the read may have paused, a full packet or not.
    MonitorMicros startUncertainty{0};
    MonitorMicros endUncertainty{0};
    // The earliest its last byte can have ended: its end uncertainty before its time, or later
    // where the read before it and the bytes ahead of it in its read say so.
    MonitorMicros earliestEnd{0};
};
