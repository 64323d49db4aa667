#include "reply_time.h"

std::chrono::nanoseconds CharacterTime(const CharacterFormat &format) {
    if (format.baud == 0)
        return {};
    const auto bits =
        static_cast<std::int64_t>(1 + format.dataBits + (format.parity ? 1 : 0) + format.stopBits);
    const std::int64_t baud = format.baud;
    return std::chrono::nanoseconds((bits * 1'000'000'000 + baud / 2) / baud);
}

ReplyTime ComputeReplyTime(TrafficMicros handedToDriver, std::optional<TrafficMicros> lastByteLeft,
                           std::optional<TrafficMicros> firstReplyByte, std::size_t requestLength,
                           const CharacterFormat &format) {
    if (!firstReplyByte)
        return {};
    if (lastByteLeft)
        return {*firstReplyByte - *lastByteLeft, ReplyTimeSource::Drained};
    const auto wire = CharacterTime(format) * static_cast<std::int64_t>(requestLength);
    const auto onWire = std::chrono::round<std::chrono::microseconds>(handedToDriver + wire);
    return {TrafficMicros(static_cast<std::int32_t>((*firstReplyByte - onWire).count())),
            ReplyTimeSource::Computed};
}
