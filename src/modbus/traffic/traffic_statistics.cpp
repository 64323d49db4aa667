#include "traffic_statistics.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t MarginPercent = 10;
constexpr std::chrono::microseconds MinMargin{5000};
constexpr std::int64_t RoundingStepUs = 10'000;

// Nearest rank: the value at rank ceil(p / 100 * n), counted from 1, of the sorted values.
TrafficMicros Percentile(const std::vector<TrafficMicros> &sorted, int percent) {
    const std::size_t n = sorted.size();
    const std::size_t rank = (static_cast<std::size_t>(percent) * n + 99) / 100;
    return sorted[std::max<std::size_t>(rank, 1) - 1];
}

} // namespace

double TrafficSummary::AcceptedPercent() const {
    return attempts ? 100.0 * static_cast<double>(accepted) / static_cast<double>(attempts) : 0.0;
}

std::chrono::milliseconds SuggestedResponseDelay(TrafficMicros p99) {
    const std::chrono::microseconds base = std::max(std::chrono::microseconds(p99), {});
    const std::chrono::microseconds margin = std::max(base * MarginPercent / 100, MinMargin);
    const std::int64_t total = (base + margin).count();
    const std::int64_t rounded = (total + RoundingStepUs - 1) / RoundingStepUs * RoundingStepUs;
    const auto delay = std::chrono::milliseconds(rounded / 1000);
    return std::clamp(delay, MinResponseDelay, MaxResponseDelay);
}

std::optional<ReplyTimeFigures> SummarizeReplyTimes(std::vector<TrafficMicros> times) {
    if (times.empty())
        return std::nullopt;
    std::sort(times.begin(), times.end());
    ReplyTimeFigures figures;
    figures.count = times.size();
    figures.min = times.front();
    figures.median = Percentile(times, 50);
    figures.p95 = Percentile(times, 95);
    figures.p99 = Percentile(times, 99);
    figures.max = times.back();
    figures.suggestedDelay = SuggestedResponseDelay(figures.p99);
    return figures;
}

void TrafficTally::Add(const TrafficRecord &record) {
    if (record.cause != TrafficCause::Unsolicited)
        ++counts_.attempts;
    if (record.cause == TrafficCause::Ok)
        ++counts_.accepted;
    ++counts_.byCause[static_cast<std::size_t>(record.cause)];
    if (record.replyTime)
        replyTimes_.push_back(*record.replyTime);
}

TrafficSummary TrafficTally::Result() const {
    TrafficSummary summary = counts_;
    summary.replyTimes = SummarizeReplyTimes(replyTimes_);
    return summary;
}
