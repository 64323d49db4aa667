/*
 * Turns attempts into counts, percentiles and a suggested response delay. A tally sorts each
 * record into counters and two sets of bins, one for times to the first reply byte and one to the
 * last; its result is worked out from them on request, so adding can go on afterwards. A plain
 * vector of times takes a second path, by selection, to the same kind of figures.
 */
#include "modbus/traffic/traffic_statistics.h"

#include "link/tick_waits.h"
#include "modbus/traffic/reply_time_bins.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t MarginPercent = 10;
constexpr std::chrono::microseconds MinMargin{5000};
constexpr std::int64_t RoundingStepUs = 10'000;

// Nearest rank: the index of rank ceil(p / 100 * n), counted from 1, in the sorted values.
std::size_t RankIndex(std::size_t n, int percent) {
    // Adding 99 makes the integer division round up: the 95th percentile of 10 values has rank
    // 1049 / 100 = 10, the median of 4 has rank 299 / 100 = 2.
    const std::size_t rank = (static_cast<std::size_t>(percent) * n + 99) / 100;
    return std::max<std::size_t>(rank, 1) - 1;
}

} // namespace

double TrafficSummary::AcceptedPercent() const {
    return attempts ? 100.0 * static_cast<double>(accepted) / static_cast<double>(attempts) : 0.0;
}

std::chrono::milliseconds ReplyWait(std::chrono::milliseconds responseDelay) {
    return responseDelay * WatchdogPeriodTicks;
}

std::chrono::milliseconds SuggestedResponseDelay(TrafficMicros p99) {
    // A negative time counts as zero, which leaves the minimum margin alone to set the wait.
    const std::chrono::microseconds base = std::max(std::chrono::microseconds(p99), {});
    const std::chrono::microseconds margin = std::max(base * MarginPercent / 100, MinMargin);
    const std::int64_t total = (base + margin).count();
    // A 99th percentile of 123,000 µs gets a margin of 12,300; the total of 135,300 rounds up to
    // 140,000, and over ten ticks that is a delay of 14 ms.
    const std::int64_t rounded = (total + RoundingStepUs - 1) / RoundingStepUs * RoundingStepUs;
    const auto delay = std::chrono::milliseconds(rounded / 1000 / WatchdogPeriodTicks);
    return std::clamp(delay, MinResponseDelay, MaxResponseDelay);
}

std::optional<ReplyTimeFigures> SummarizeReplyTimes(std::vector<TrafficMicros> times) {
    if (times.empty())
        return std::nullopt;
    // Selections instead of a full sort: the window works these out over 100,000 records while
    // more arrive. Each selection leaves the values above its index to the next one.
    const auto [min, max] = std::minmax_element(times.begin(), times.end());
    ReplyTimeFigures figures;
    figures.count = times.size();
    // Copied before the selections below, which move values about under these iterators.
    figures.min = *min;
    figures.max = *max;
    auto from = times.begin();
    // The percentiles must rise: each selection searches only from the previous position on.
    for (auto [percent, figure] : {std::pair{50, &figures.median}, std::pair{95, &figures.p95},
                                   std::pair{99, &figures.p99}}) {
        const auto at =
            times.begin() + static_cast<std::ptrdiff_t>(RankIndex(times.size(), percent));
        std::nth_element(from, at, times.end());
        *figure = *at;
        // The position itself stays in range, since a small set can give the same index twice.
        from = at;
    }
    figures.suggestedDelay = SuggestedResponseDelay(figures.p99);
    return figures;
}

std::optional<ReplyTimeFigures> SummarizeReplyTimes(const ReplyTimeBins &times,
                                                    const ReplyTimeBins &toLastByte) {
    if (times.Count() == 0)
        return std::nullopt;
    ReplyTimeFigures figures;
    figures.count = times.Count();
    figures.min = times.Min();
    figures.max = times.Max();
    figures.median = times.AtPercent(50);
    figures.p95 = times.AtPercent(95);
    figures.p99 = times.AtPercent(99);
    // The two bins may hold different attempts, so the whole-reply percentile could be the lower
    // one; the larger is taken.
    const TrafficMicros whole =
        toLastByte.Count() > 0 ? std::max(toLastByte.AtPercent(99), figures.p99) : figures.p99;
    figures.suggestedDelay = SuggestedResponseDelay(whole);
    return figures;
}

std::optional<TrafficMicros> ReplyTimeToLastByte(const TrafficRecord &record) {
    if (!record.replyTime)
        return std::nullopt;
    // Without usable offsets for both ends, the time to the first byte stands in.
    if (!record.firstReplyByte || !record.lastReplyByte ||
        *record.lastReplyByte < *record.firstReplyByte)
        return record.replyTime;
    return *record.replyTime + (*record.lastReplyByte - *record.firstReplyByte);
}

TrafficTally::TrafficTally()
    : replyTimes_(std::make_unique<ReplyTimeBins>()),
      toLastByte_(std::make_unique<ReplyTimeBins>()) {}

// Defined here because destroying the bins needs their complete type.
TrafficTally::~TrafficTally() = default;

void TrafficTally::Add(const TrafficRecord &record) {
    Add(record.cause, record.replyTime, ReplyTimeToLastByte(record),
        record.replyTimeSource == ReplyTimeSource::InDoubt, record.replyTimeBound);
}

void TrafficTally::Add(TrafficCause cause, std::optional<TrafficMicros> replyTime,
                       std::optional<TrafficMicros> toLastByte, bool inDoubt, bool bound) {
    if (IsDriveAttempt(cause))
        ++counts_.attempts;
    if (cause == TrafficCause::Ok)
        ++counts_.accepted;
    ++counts_.byCause[static_cast<std::size_t>(cause)];
    if (inDoubt)
        ++counts_.inDoubt;
    // The attempt and its cause are already counted; only the times stay out of both bins.
    if (replyTime && bound) {
        ++counts_.boundedReplyTimes;
        return;
    }
    if (replyTime)
        replyTimes_->Add(*replyTime);
    if (toLastByte)
        toLastByte_->Add(*toLastByte);
}

TrafficSummary TrafficTally::Result() const {
    TrafficSummary summary = counts_;
    summary.replyTimes = SummarizeReplyTimes(*replyTimes_, *toLastByte_);
    return summary;
}
