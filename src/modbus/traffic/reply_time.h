#pragma once
// The reply time of an attempt: the first reply byte minus the moment the request's last byte
// was on the wire.
//
// That moment is the driver's own report that its transmit queue has drained (the UART's FIFO
// and shift register empty), where the driver gives one. Elsewhere it is computed: the moment
// the request was handed to the driver plus the request's wire time, its length times one
// character time (1 start bit + data bits + parity bit if any + stop bits, divided by the baud
// rate), rounded up to the microsecond over the whole request. The computed moment assumes the
// driver starts sending at once, so on a busy USB adapter it can be early by the adapter's latency
// and the reply time then reads long by that. The first reply byte is the first byte after the echo
// of the request, where the line echoes. A pseudo-terminal and a TCP connection pass bytes on
// as they are handed over: there the time counts from the hand-over, with no wire time.

#include "modbus/traffic/traffic_record.h"
#include "platform/ports/line_settings.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

struct ReplyTime {
    std::optional<TrafficMicros> time;
    ReplyTimeSource source = ReplyTimeSource::None;
    // The first byte came before the request could have left: it answers no part of it.
    bool beforeRequestLeft = false;
};

// The reply time from the record's timing and the request's length; none without a first reply
// byte. It is never below zero: a first byte before the request's last byte could have left is
// no reply to it, and gets no reply time.
ReplyTime ComputeReplyTime(TrafficMicros handedToDriver, std::optional<TrafficMicros> lastByteLeft,
                           std::optional<TrafficMicros> firstReplyByte, std::size_t requestLength,
                           const LineSettings &line, bool wireTime = true);
