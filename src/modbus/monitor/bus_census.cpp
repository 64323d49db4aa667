/*
 * Sorts monitor records into running counts per slave and for the master. Add files each record by
 * its role: noise goes into totals only, an orphan adds at most a CRC error to its slave, a
 * request counts for slave and master, and what remains is taken as a reply. FiguresOf stands
 * apart and works on a list of times.
 */
#include "modbus/monitor/bus_census.h"

#include <algorithm>
#include <cmath>

namespace {

MonitorMicros AtRank(const std::vector<MonitorMicros> &sorted, double percent) {
    const auto rank =
        static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
    // Ranks count from 1: of 10 times, 95 percent gives rank 10, index 9. The list must not be
    // empty, which FiguresOf checks first.
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// Functions whose request names a first register at bytes 2 and 3.
bool NamesRegister(std::uint8_t function) {
    return (function >= 0x01 && function <= 0x06) || function == 0x0F || function == 0x10 ||
           function == 0x17;
}

} // namespace

std::optional<TimeFigures> FiguresOf(std::vector<MonitorMicros> times) {
    if (times.empty())
        return std::nullopt;
    std::sort(times.begin(), times.end());
    return TimeFigures{times.size(), times.front(), AtRank(times, 50), AtRank(times, 95),
                       times.back()};
}

void BusCensus::Add(const MonitorRecord &record) {
    ++records_;
    if (record.role == FrameRole::Noise) {
        ++noiseRecords_;
        noiseBytes_ += record.frame.bytes.size();
        return;
    }
    // Creates the entry if it is new, so an address heard only in an orphan is listed too.
    SlaveCensus &slave = slaves_[record.address];
    // Frames heard with a bad CRC; a request answered by one has the cause too.
    if (record.frame.kind == FoundKind::BadCrc)
        ++slave.crcErrors;
    if (record.role == FrameRole::Orphan) {
        ++orphans_;
        return;
    }
    if (record.role == FrameRole::Request) {
        ++slave.requests;
        ++master_.requests;
        slave.functions.insert(record.function);
        const auto &bytes = record.frame.bytes;
        // The size check guards bytes[3]. Bytes 00 6B give register 107; once the set is full,
        // further registers are left out.
        if (record.frame.kind == FoundKind::Frame && NamesRegister(record.function) &&
            bytes.size() >= 4 && slave.registers.size() < RegistersKept)
            slave.registers.insert(static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]));
        if (record.cause == TrafficCause::NoReply)
            ++slave.noReplies;
        if (record.cause == TrafficCause::Stopped)
            ++slave.stopped;
        master_.shortGaps += record.shortGap ? 1 : 0;
        if (record.gapChars) {
            ++master_.gapsMeasured;
            master_.minGapChars =
                std::min(master_.minGapChars.value_or(*record.gapChars), *record.gapChars);
        }
        return;
    }
    ++slave.replies;
    if (record.exceptionCode)
        ++slave.exceptions[*record.exceptionCode];
    if (record.cause == TrafficCause::ShortReply)
        ++slave.shortReplies;
    if (record.cause == TrafficCause::WrongField)
        ++slave.wrongFields;
    // A doubtful pairing keeps its time out of both figures, even a measured one.
    if (record.pairingInDoubt)
        ++slave.timesInDoubt;
    else if (record.replyTime)
        slave.replyTimes.Add(*record.replyTime);
    else
        slave.unmeasuredTimes.Add(record.replyTimeAtMost);
}

void BoundedTimes::Add(std::optional<MonitorMicros> atMost) {
    ++count_;
    if (!atMost)
        return;
    // One reply without a bound leaves this behind count_ for good, and AtMost() then returns
    // none.
    ++bounded_;
    atMost_ = std::max(atMost_.value_or(*atMost), *atMost);
}
