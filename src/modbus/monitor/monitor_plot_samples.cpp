/*
 * Turns monitor records into plot samples: a request opens a sample without a reply time, and the
 * reply paired with it fills that in later. Records must therefore be added in line order, the
 * request before its reply. Records of any other role add nothing.
 */
#include "modbus/monitor/monitor_plot_samples.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// A reply time fits the plots' 32 bits: the pairing takes none past its bound.
TrafficMicros PlotTime(MonitorMicros time) {
    // Clamped before the narrowing cast, so a negative time becomes 0 and one too large becomes
    // the maximum instead of wrapping.
    constexpr std::int64_t most = std::numeric_limits<TrafficMicros::rep>::max();
    return TrafficMicros(
        static_cast<TrafficMicros::rep>(std::clamp<std::int64_t>(time.count(), 0, most)));
}

std::optional<TrafficMicros> PlotTime(const std::optional<MonitorMicros> &time) {
    if (!time)
        return std::nullopt;
    return PlotTime(*time);
}

} // namespace

void MonitorSampleCollector::Add(const MonitorRecord &record) {
    if (slave_ && record.address != *slave_)
        return;
    if (record.role == FrameRole::Request)
        AddRequest(record);
    else if (record.role == FrameRole::Reply)
        AddReply(record);
}

void MonitorSampleCollector::AddRequest(const MonitorRecord &record) {
    // The size before the push is the new sample's index, which stays valid when the vector
    // reallocates.
    if (record.pairedWith)
        awaitingReply_[record.sequence] = samples_.size();
    samples_.push_back({record.frame.start.count(), std::nullopt, record.cause, std::nullopt});
}

// A time whose pairing is in doubt may belong to another copy of the request: not drawn.
void MonitorSampleCollector::AddReply(const MonitorRecord &record) {
    const std::optional<MonitorMicros> time =
        record.pairingInDoubt ? std::nullopt : record.replyTime;
    const auto request =
        record.pairedWith ? awaitingReply_.find(*record.pairedWith) : awaitingReply_.end();
    // Also taken when the reply has no pairing; the sample then stands at the reply's own start.
    if (request == awaitingReply_.end()) {
        samples_.push_back(
            {record.frame.start.count(), PlotTime(time), record.cause, std::nullopt});
        return;
    }
    samples_[request->second].replyTime = PlotTime(time);
    awaitingReply_.erase(request);
}

std::vector<PlotSample> MonitorSampleCollector::Take() {
    // The indexes point into the samples handed out here, so they must go too.
    awaitingReply_.clear();
    return std::exchange(samples_, {});
}

std::vector<PlotSample> MonitorPlotSamples(const MonitorStore &store,
                                           std::optional<std::uint8_t> slave) {
    MonitorSampleCollector collector(slave);
    for (auto sequence = store.FirstSequence(); sequence < store.EndSequence(); ++sequence)
        collector.Add(store.At(sequence));
    return collector.Take();
}
