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
// of the request, where the line echoes.

#include "modbus/traffic/traffic_record.h"
#include "platform/ports/line_settings.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

struct ReplyTime {
    std::optional<TrafficMicros> time;
    ReplyTimeSource source = ReplyTimeSource::None;
};

// The reply time from the record's timing and the request's length; none without a first reply
// byte. A reply time below zero (a reply seemingly before the request was out) is kept as it
// is: it shows a wrong line setting or a clock fault rather than being hidden.
ReplyTime ComputeReplyTime(TrafficMicros handedToDriver, std::optional<TrafficMicros> lastByteLeft,
                           std::optional<TrafficMicros> firstReplyByte, std::size_t requestLength,
                           const LineSettings &line);
