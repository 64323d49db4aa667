#pragma once
// What the reply-time plots read of the monitor's records: one sample per request heard, at its
// start on the listening's time axis, with what became of it and its reply's time where that was
// measured. Noise and replies to nobody are no attempt of a slave and stay out. Pure.

#include "modbus/monitor/monitor_record.h"
#include "modbus/monitor/monitor_store.h"
#include "modbus/traffic/reply_time_plots.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

// Records in line order in, samples out. A reply finds its request by the request's sequence;
// one whose request has already left a bounded store counts as an attempt by itself.
class MonitorSampleCollector {
public:
    // Only this slave's records; every slave's without one.
    explicit MonitorSampleCollector(std::optional<std::uint8_t> slave) : slave_(slave) {}

    void Add(const MonitorRecord &record);
    std::vector<PlotSample> Take();

private:
    void AddRequest(const MonitorRecord &record);
    void AddReply(const MonitorRecord &record);

    std::optional<std::uint8_t> slave_;
    std::vector<PlotSample> samples_;
    std::unordered_map<std::uint64_t, std::size_t> awaitingReply_; // request sequence -> sample
};

template <typename Records>
std::vector<PlotSample> MonitorPlotSamples(const Records &records,
                                           std::optional<std::uint8_t> slave) {
    MonitorSampleCollector collector(slave);
    for (const MonitorRecord &record : records)
        collector.Add(record);
    return collector.Take();
}

// Every record the store holds, oldest first.
std::vector<PlotSample> MonitorPlotSamples(const MonitorStore &store,
                                           std::optional<std::uint8_t> slave);
