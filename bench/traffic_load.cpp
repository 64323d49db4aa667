/*
 * Makes records from a running number that sets the monotonic time, the reply time and which
 * records fail; only the wall clock is read live. Both kinds draw on the same number, so they can
 * be mixed in one sequence.
 */
#include "traffic_load.h"

#include "modbus/traffic/traffic_details.h"

#include <QDateTime>

TrafficRecord TrafficLoad::Next() {
    const std::uint64_t n = n_++;
    TrafficRecord r;
    r.wallClockMs = QDateTime::currentMSecsSinceEpoch();
    r.monotonicUs = static_cast<std::int64_t>(n) * 1000;
    r.command = command_;
    r.attempt = 1;
    r.slave = 1;
    r.function = 0x03;
    r.reg = 0;
    r.request = request_;
    r.handedToDriver = TrafficMicros(12);
    r.lastByteLeft = TrafficMicros(8400);
    r.notes = notes_;
    // Spreads reply times over 40,000 to 269,999 microseconds without randomness: record 0 gets
    // 40,000, record 1 gets 47,919.
    const int reply = 40'000 + static_cast<int>(n * 7919 % 230'000);
    if (n % 10 == 9) {
        r.cause = TrafficCause::NoReply;
        r.detail = traffic_details::NoReply(std::chrono::milliseconds(200));
        return r;
    }
    r.received = reply_;
    r.firstReplyByte = TrafficMicros(8400 + reply);
    r.lastReplyByte = TrafficMicros(8400 + reply + 6000);
    r.longestGap = TrafficMicros(1040);
    r.replyTime = TrafficMicros(reply);
    r.replyTimeSource = ReplyTimeSource::Drained;
    r.lineErrors = LineErrorCounts{};
    return r;
}

TrafficRecord TrafficLoad::NextBadCrc() {
    TrafficRecord r = Next();
    // Next has already moved the counter on, so the number is taken back from the record's time.
    const std::uint64_t n = r.monotonicUs / 1000;
    const auto value = static_cast<std::uint16_t>(n);
    const auto crc = static_cast<std::uint16_t>(n * 40503);
    const char answer[] = {
        0x01, 0x03, 0x02, char(value >> 8), char(value & 0xFF), char(crc & 0xFF), char(crc >> 8)};
    // Every tenth record comes from Next without a reply, so all reply fields are set here again.
    r.received = QByteArray(answer, sizeof answer);
    r.firstReplyByte = TrafficMicros(8400 + 40'000);
    r.lastReplyByte = TrafficMicros(8400 + 46'000);
    r.longestGap = TrafficMicros(1040);
    r.replyTime = TrafficMicros(40'000);
    r.replyTimeSource = ReplyTimeSource::Drained;
    r.lineErrors = LineErrorCounts{};
    r.cause = TrafficCause::BadCrc;
    r.detail = traffic_details::BadCrc(crc, static_cast<std::uint16_t>(~crc));
    return r;
}
