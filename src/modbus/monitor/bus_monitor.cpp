#include "modbus/monitor/bus_monitor.h"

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

std::vector<MonitorRecord> BusMonitor::Feed(MonitorMicros arrived,
                                            std::span<const std::uint8_t> bytes) {
    std::vector<MonitorRecord> records = Pair(finder_.Feed(arrived, bytes));
    for (const MonitorRecord &record : records)
        census_.Add(record);
    return records;
}

std::vector<MonitorRecord> BusMonitor::Idle(MonitorMicros now) {
    std::vector<MonitorRecord> records = Pair(finder_.Idle(now));
    // A request still waits for its reply only while the line could still bring it.
    if (finder_.Held() == 0) {
        std::vector<MonitorRecord> late = pairing_.Idle(now);
        records.insert(records.end(), late.begin(), late.end());
    }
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
