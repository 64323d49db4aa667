#pragma once
// The monitor's decisions in one object: reads in, records out in line order, counted in the
// census as they go. Pure; the port and the printing are the caller's.

#include "modbus/monitor/bus_census.h"
#include "modbus/monitor/bus_pairing.h"
#include "modbus/monitor/frame_finder.h"
#include "platform/ports/line_settings.h"

struct MonitorSettings {
    LineSettings line;
    double silenceChars = 3.5;
    MonitorMicros readLatency{0};
    std::size_t burstSize = 0;
    MonitorMicros replyBound{1'000'000};
};

class BusMonitor {
public:
    explicit BusMonitor(const MonitorSettings &settings);

    std::vector<MonitorRecord> Feed(MonitorMicros arrived, std::span<const std::uint8_t> bytes);
    std::vector<MonitorRecord> Idle(MonitorMicros now);
    // Listening stopped at now: a request whose reply may still have come is left stopped.
    std::vector<MonitorRecord> Stop(MonitorMicros now);
    // The end of a whole recording: the line is taken as silent after it.
    std::vector<MonitorRecord> Finish();

    const BusCensus &Census() const { return census_; }
    // Counts afresh from here on; the frames it holds and the request awaiting its reply stay.
    void ResetCensus() { census_ = BusCensus(); }

private:
    std::vector<MonitorRecord> Pair(const std::vector<FoundFrame> &found);
    std::vector<MonitorRecord> Bound(MonitorMicros now, std::vector<MonitorRecord> records);

    FrameFinder finder_;
    BusPairing pairing_;
    BusCensus census_;
};
