#pragma once
// One attempt of one transaction as the recorder keeps it, or one burst of bytes that arrived
// between commands (cause Unsolicited). A plain value: the engine fills it in, the store keeps
// it, the window and the export read it.
//
// Times within the attempt are offsets from `monotonic`, the moment the record begins (the
// request is handed to the driver at `handedToDriver` after it, normally 0). Offsets are 32-bit
// microseconds (over half an hour), which keeps 100,000 records small.

#include "modbus/traffic/traffic_cause.h"
#include "platform/ports/line_errors.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

using TrafficMicros = std::chrono::duration<std::int32_t, std::micro>;

// How the reply time was obtained.
enum class ReplyTimeSource : std::uint8_t {
    None,     // no reply byte, so no reply time
    Drained,  // the driver told when the request's last byte left (its queue drained)
    Computed, // the request's wire time, from its length and the line settings, was added to
              // the moment it was handed to the driver
    Handed,   // from the moment the request was handed over: a pseudo-terminal or a TCP
              // connection has no wire time
};

// When the request went and the reply came, as a record holds it (see TrafficRecord).
struct AttemptTiming {
    TrafficMicros handedToDriver{0};
    std::optional<TrafficMicros> lastByteLeft;
    std::optional<TrafficMicros> firstReplyByte;
    std::optional<TrafficMicros> lastReplyByte;
    std::optional<TrafficMicros> longestGap;
    std::optional<TrafficMicros> replyTime;
    ReplyTimeSource replyTimeSource = ReplyTimeSource::None;
    bool beforeRequestLeft = false; // the first byte came before the request could have left
};

struct TrafficRecord {
    // When: wall-clock milliseconds since the epoch (UTC) and the monotonic clock in µs.
    std::int64_t wallClockMs = 0;
    std::int64_t monotonicUs = 0;

    // Which: the command's name as the window shows it ("Read Register (03)", "Repeat test"),
    // the attempt within its transaction (1 for the first), and the request's fields.
    QString command;
    std::uint16_t attempt = 0;
    std::uint8_t slave = 0;
    std::uint8_t function = 0;
    std::uint16_t reg = 0;

    // The bytes: the request as sent, and every byte received during the attempt, an echo of
    // the request included.
    QByteArray request;
    QByteArray received;

    // Timing, as offsets from `monotonic`.
    TrafficMicros handedToDriver{0};
    std::optional<TrafficMicros> lastByteLeft;   // where the driver tells (queue drained)
    std::optional<TrafficMicros> firstReplyByte; // first byte after the echo, if any
    std::optional<TrafficMicros> lastReplyByte;
    std::optional<TrafficMicros> longestGap; // longest pause between two reply bytes

    // First reply byte minus the moment the request's last byte was on the wire (see
    // reply_time.h for how that moment is known).
    std::optional<TrafficMicros> replyTime;
    ReplyTimeSource replyTimeSource = ReplyTimeSource::None;

    // Only where the driver has the kernel's interrupt counters.
    std::optional<LineErrorCounts> lineErrors;

    TrafficCause cause = TrafficCause::Ok;
    QString detail; // the numbers behind the cause, for a person to read
    // Facts about the port that explain timing: USB latency timer, TCP, RS485 path. Usually
    // the same text for many records: Qt shares it, so it costs one pointer each.
    QString notes;

    void SetTiming(const AttemptTiming &timing) {
        handedToDriver = timing.handedToDriver;
        lastByteLeft = timing.lastByteLeft;
        firstReplyByte = timing.firstReplyByte;
        lastReplyByte = timing.lastReplyByte;
        longestGap = timing.longestGap;
        replyTime = timing.replyTime;
        replyTimeSource = timing.replyTimeSource;
    }
};
