/*
 * Turns traffic records into the data behind three plots. Records first become PlotSamples; from
 * those come a histogram of reply times, a curve of the share of replies each response delay would
 * have caught, and a timeline of failures by cause. The histogram and the curve pass over samples
 * without a reply time, while the timeline uses every sample.
 */
#include "modbus/traffic/reply_time_plots.h"

#include "modbus/traffic/traffic_statistics.h"

#include <algorithm>

using std::chrono::microseconds;

// A reply time known only as an upper bound is drawn nowhere: it would pass for the drive's.
PlotSample PlotSampleOf(const TrafficRecord &record) {
    // The sample keeps its moment and cause, so the attempt still counts in the failure timeline.
    if (record.replyTimeBound)
        return {record.monotonicUs, std::nullopt, record.cause, std::nullopt};
    return {record.monotonicUs, record.replyTime, record.cause, ReplyTimeToLastByte(record)};
}

std::vector<PlotSample> PlotSamplesOf(std::span<const TrafficRecord> records) {
    std::vector<PlotSample> samples;
    samples.reserve(records.size());
    for (const TrafficRecord &record : records)
        samples.push_back(PlotSampleOf(record));
    return samples;
}

std::size_t ReplyTimeHistogram::Largest() const {
    std::size_t largest = 0;
    for (const HistogramBin &bin : bins)
        largest = std::max(largest, bin.Total());
    return largest;
}

// Finds the smallest 1, 2 or 5 times a power of ten that is not below `least`: 230 gives 500. Zero
// gives 1, so the width can always be divided by.
microseconds RoundBinWidth(microseconds least) {
    std::int64_t decade = 1;
    for (;;) {
        for (const std::int64_t step : {1, 2, 5})
            if (step * decade >= least.count())
                return microseconds(step * decade);
        decade *= 10;
    }
}

ReplyTimeHistogram HistogramOfReplyTimes(std::span<const PlotSample> samples, microseconds showUpTo,
                                         int binCount) {
    // The axis reaches at least to showUpTo, and further if a reply took longer.
    microseconds longest = showUpTo;
    for (const PlotSample &sample : samples)
        if (sample.replyTime)
            longest = std::max<microseconds>(longest, *sample.replyTime);
    ReplyTimeHistogram histogram;
    if (longest <= microseconds::zero())
        return histogram;
    // With a longest time of 10000 us and 40 bins asked for, 250 rounds up to a width of 500 and
    // 21 bins result. The extra bin takes a time lying exactly on the upper end, whose index is
    // 10000 / 500 = 20.
    histogram.binWidth = RoundBinWidth(longest / std::max(binCount, 1));
    histogram.bins.resize(static_cast<std::size_t>(longest / histogram.binWidth) + 1);
    for (const PlotSample &sample : samples) {
        if (!sample.replyTime)
            continue;
        // A negative time would make a huge index once unsigned, so it is put in the first bin.
        const auto index = static_cast<std::size_t>(
            std::max<microseconds>(*sample.replyTime, microseconds::zero()) / histogram.binWidth);
        HistogramBin &bin = histogram.bins[index];
        ++(sample.cause == TrafficCause::LateReply ? bin.late : bin.onTime);
    }
    return histogram;
}

std::vector<CatchPoint> CatchCurve(std::span<const PlotSample> samples) {
    std::vector<TrafficMicros> times;
    for (const PlotSample &sample : samples)
        if (sample.replyTime)
            times.push_back(*sample.replyTime);
    // The binary search below needs the times in ascending order.
    std::sort(times.begin(), times.end());
    std::vector<CatchPoint> curve;
    curve.reserve(static_cast<std::size_t>((MaxResponseDelay - MinResponseDelay).count() + 1));
    for (auto delay = MinResponseDelay; delay <= MaxResponseDelay; ++delay) {
        const microseconds wait = ReplyWait(delay);
        // Finds the first time longer than the wait, so a reply arriving exactly at the wait
        // counts as caught: times of 10, 20, 20 and 40 ms with a wait of 20 ms give 3 of 4, a
        // share of 0.75.
        const auto caught =
            std::upper_bound(times.begin(), times.end(), wait,
                             [](microseconds limit, TrafficMicros time) { return limit < time; });
        const double share = times.empty() ? 0.0
                                           : static_cast<double>(caught - times.begin()) /
                                                 static_cast<double>(times.size());
        curve.push_back({delay, share});
    }
    return curve;
}

// Lists the causes that occur in at least one slice, in the order of their enumeration values,
// whatever order the failures came in.
std::vector<TrafficCause> FailureTimeline::Causes() const {
    std::vector<TrafficCause> causes;
    for (int index = 0; index < TrafficCauseCount; ++index) {
        const auto cause = static_cast<TrafficCause>(index);
        if (std::any_of(slices.begin(), slices.end(), [index](const FailureSlice &slice) {
                return slice.byCause[static_cast<std::size_t>(index)] > 0;
            }))
            causes.push_back(cause);
    }
    return causes;
}

FailureTimeline FailuresOverTime(std::span<const PlotSample> samples, int sliceCount,
                                 std::optional<std::int64_t> startUs) {
    FailureTimeline timeline;
    if (samples.empty() || sliceCount < 1)
        return timeline;
    // The samples need not be in order of time, so both ends are searched for.
    const auto [first, last] = std::minmax_element(
        samples.begin(), samples.end(),
        [](const PlotSample &a, const PlotSample &b) { return a.monotonicUs < b.monotonicUs; });
    // A start later than the first sample is overridden, as that sample would otherwise get a
    // negative slice index.
    timeline.startUs = std::min(startUs.value_or(first->monotonicUs), first->monotonicUs);
    // The span counts the last sample's own microsecond, so it is at least 1 and the slice length
    // is never zero.
    const std::int64_t span = last->monotonicUs - timeline.startUs + 1;
    // Rounding the length up keeps the slices within sliceCount, though there may be fewer: a span
    // of 9 us in 6 slices gives a length of 2 and 5 slices, and the last sample, at offset 8,
    // falls in index 4.
    const std::int64_t length = (span + sliceCount - 1) / sliceCount;
    timeline.sliceLength = microseconds(length);
    timeline.slices.resize(static_cast<std::size_t>((span + length - 1) / length));
    for (const PlotSample &sample : samples) {
        FailureSlice &slice =
            timeline
                .slices[static_cast<std::size_t>((sample.monotonicUs - timeline.startUs) / length)];
        // The two tests are independent: a sample can raise the attempts, a failure count, both or
        // neither.
        if (IsDriveAttempt(sample.cause))
            ++slice.attempts;
        if (IsFailure(sample.cause))
            ++slice.byCause[static_cast<std::size_t>(sample.cause)];
    }
    return timeline;
}
