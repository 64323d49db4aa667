/*
 * Subtracts the best known start moment from that of the first reply byte: the drained moment if
 * there is one, else the hand-over, with the wire time added where it applies. The result names
 * which of these was used.
 */
#include "modbus/traffic/reply_time.h"

namespace {

ReplyTime Checked(TrafficMicros time, ReplyTimeSource source) {
    // Zero still passes as a reply time; only a negative difference sets the flag.
    if (time < TrafficMicros{0})
        return {std::nullopt, ReplyTimeSource::None, true};
    return {time, source};
}

} // namespace

ReplyTime ComputeReplyTime(TrafficMicros handedToDriver, std::optional<TrafficMicros> lastByteLeft,
                           std::optional<TrafficMicros> firstReplyByte, std::size_t requestLength,
                           const LineSettings &line, bool wireTime) {
    if (!firstReplyByte)
        return {};
    if (lastByteLeft)
        return Checked(*firstReplyByte - *lastByteLeft, ReplyTimeSource::Drained);
    if (!wireTime)
        return Checked(*firstReplyByte - handedToDriver, ReplyTimeSource::Handed);
    const auto onWire = std::chrono::microseconds(handedToDriver) + WireTime(requestLength, line);
    return Checked(TrafficMicros(static_cast<std::int32_t>((*firstReplyByte - onWire).count())),
                   ReplyTimeSource::Computed);
}
