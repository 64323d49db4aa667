#include "modbus/traffic/reply_time.h"

ReplyTime ComputeReplyTime(TrafficMicros handedToDriver, std::optional<TrafficMicros> lastByteLeft,
                           std::optional<TrafficMicros> firstReplyByte, std::size_t requestLength,
                           const LineSettings &line) {
    if (!firstReplyByte)
        return {};
    if (lastByteLeft)
        return {*firstReplyByte - *lastByteLeft, ReplyTimeSource::Drained};
    const auto onWire = std::chrono::microseconds(handedToDriver) + WireTime(requestLength, line);
    return {TrafficMicros(static_cast<std::int32_t>((*firstReplyByte - onWire).count())),
            ReplyTimeSource::Computed};
}
