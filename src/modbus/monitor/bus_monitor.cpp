#include "modbus/monitor/bus_monitor.h"

#include <algorithm>

namespace {

FinderSettings FinderOf(const MonitorSettings &settings) {
    return {CharacterTime(settings.line), settings.silenceChars, settings.readLatency,
            settings.burstSize};
}

PairingSettings PairingOf(const MonitorSettings &settings) {
    return {settings.replyBound, CharacterTime(settings.line), settings.silenceChars};
}

} // namespace

BusMonitor::BusMonitor(const MonitorSettings &settings)
    : finder_(FinderOf(settings)), pairing_(PairingOf(settings)) {}

std::vector<MonitorRecord> BusMonitor::Pair(const std::vector<FoundFrame> &found) {
    std::vector<MonitorRecord> records;
    for (const FoundFrame &frame : found) {
        std::vector<MonitorRecord> more = pairing_.Add(frame);
        records.insert(records.end(), std::make_move_iterator(more.begin()),
                       std::make_move_iterator(more.end()));
    }
    return records;
}

// A request still waits for its reply only while the line could still bring it: the bytes the
// finder holds may start the reply only if they began within the bound, so the bound runs to
// the first of them (or to now), however long the finder holds them.
std::vector<MonitorRecord> BusMonitor::Bound(MonitorMicros now,
                                             std::vector<MonitorRecord> records) {
    const MonitorMicros heardTo = std::min(now, finder_.HeldSince().value_or(now));
    std::vector<MonitorRecord> late = pairing_.Idle(heardTo);
    records.insert(records.end(), late.begin(), late.end());
    for (const MonitorRecord &record : records)
        census_.Add(record);
    return records;
}

std::vector<MonitorRecord> BusMonitor::Feed(MonitorMicros arrived,
                                            std::span<const std::uint8_t> bytes) {
    return Bound(arrived, Pair(finder_.Feed(arrived, bytes)));
}

std::vector<MonitorRecord> BusMonitor::Idle(MonitorMicros now) {
    return Bound(now, Pair(finder_.Idle(now)));
}

std::vector<MonitorRecord> BusMonitor::Stop(MonitorMicros now) {
    std::vector<MonitorRecord> records = Pair(finder_.Finish());
    std::vector<MonitorRecord> rest = pairing_.Stop(now);
    records.insert(records.end(), rest.begin(), rest.end());
    for (const MonitorRecord &record : records)
        census_.Add(record);
    return records;
}

std::vector<MonitorRecord> BusMonitor::Finish() {
    std::vector<MonitorRecord> records = Pair(finder_.Finish());
    std::vector<MonitorRecord> rest = pairing_.Finish();
    records.insert(records.end(), rest.begin(), rest.end());
    for (const MonitorRecord &record : records)
        census_.Add(record);
    return records;
}
