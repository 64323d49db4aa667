/*
 * Works out from a list of samples all that the reply-time plots draw. FiguresOf tallies the
 * samples first, because the delay the summary suggests stretches both the reply axis and the
 * delay axis; the histogram, curve, sorted times and failures follow. CaughtAt later searches the
 * sorted times, so it relies on the order FiguresOf leaves them in.
 */
#include "app/plots/plot_figures.h"

#include <algorithm>

using namespace std::chrono_literals;

PlotMarks MarksOf(std::chrono::milliseconds responseDelay) {
    return {responseDelay, ReplyWait(responseDelay)};
}

namespace {

// The Response Delay whose wait is at least this long, within those the window takes.
std::chrono::milliseconds DelayWaitingAtLeast(std::chrono::microseconds wait) {
    // Where ReplyWait(1ms) counts 10, a wait of 95 ms gives 9.5 ms, rounded up to 10. The clamp
    // comes last, so a very long wait gets MaxResponseDelay even if that waits less.
    const auto tick = std::chrono::ceil<std::chrono::milliseconds>(wait / ReplyWait(1ms).count());
    return std::clamp(tick, MinResponseDelay, MaxResponseDelay);
}

} // namespace

PlotMarks GivenWaitMarksOf(std::chrono::microseconds wait) {
    // The wait is kept exactly as given; only the delay is rounded and clamped.
    return {DelayWaitingAtLeast(wait), wait, PlotOrigin::Tester, true};
}

PlotMarks MonitorMarksOf(std::chrono::microseconds replyBound) {
    return {DelayWaitingAtLeast(replyBound), replyBound, PlotOrigin::Monitor};
}

std::chrono::microseconds ReplyAxisReach(std::span<const PlotSample> samples,
                                         std::optional<std::chrono::milliseconds> suggested) {
    // Samples without a reply time do not count; with none measured and no suggestion the reach is
    // zero.
    std::chrono::microseconds reach = suggested ? ReplyWait(*suggested) : 0us;
    for (const PlotSample &sample : samples)
        if (sample.replyTime)
            reach = std::max<std::chrono::microseconds>(reach, *sample.replyTime);
    return reach;
}

// The times must be in ascending order: the first and last are taken as the fastest and slowest.
DelaySpan CaughtAxis(std::span<const TrafficMicros> sorted,
                     std::optional<std::chrono::milliseconds> suggested) {
    constexpr double Least = 0.1;
    const auto most = static_cast<double>(MaxResponseDelay.count());
    if (sorted.empty())
        return {static_cast<double>(MinResponseDelay.count()), most};
    // A delay's wait is ten of its ticks: a reply time of t ms is caught from delay t / 10.
    const auto delayOf = [](TrafficMicros time) {
        return static_cast<double>(std::max(time.count(), 1)) / 1000.0 / 10.0;
    };
    // Held to a tenth of the maximum so that the upper end, at least ten times this one, still
    // fits below it.
    const double low = std::clamp(
        std::min(delayOf(sorted.front()) / 2, static_cast<double>(MinResponseDelay.count())), Least,
        most / 10);
    // A slowest reply of 40 ms is caught from a delay of 4 ms, which puts the end at 8 unless ten
    // times low is more.
    double high = std::max(delayOf(sorted.back()) * 2, low * 10);
    if (suggested)
        high = std::max(high, static_cast<double>(suggested->count()) * 1.5);
    return {low, std::min(high, most)};
}

FailureScale FailureScaleOf(const FailureTimeline &timeline) {
    FailureScale scale;
    for (const FailureSlice &slice : timeline.slices)
        for (std::size_t index = 0; index < slice.byCause.size(); ++index)
            scale.most = std::max(scale.most, slice.byCause[index]);
    scale.sliceSeconds = static_cast<double>(timeline.sliceLength.count()) / 1e6;
    return scale;
}

double PlotFigures::CaughtAt(double delayMs) const {
    if (sortedReplyTimes.empty())
        return 0;
    // A delay of 2 ms waits 20000 µs. A reply of exactly that time counts as caught: of 15000,
    // 20000 and 30000 the share is two thirds.
    const double waitUs = delayMs * 10.0 * 1000.0;
    const auto caught = std::upper_bound(
        sortedReplyTimes.begin(), sortedReplyTimes.end(), waitUs,
        [](double limit, TrafficMicros time) { return limit < static_cast<double>(time.count()); });
    return static_cast<double>(caught - sortedReplyTimes.begin()) /
           static_cast<double>(sortedReplyTimes.size());
}

bool PlotFigures::AnyLate() const {
    return std::any_of(histogram.bins.begin(), histogram.bins.end(),
                       [](const HistogramBin &bin) { return bin.late > 0; });
}

std::optional<std::chrono::milliseconds> PlotFigures::Suggested() const {
    if (!summary.replyTimes)
        return std::nullopt;
    return summary.replyTimes->suggestedDelay;
}

PlotFigures FiguresOf(std::span<const PlotSample> samples, const PlotMarks &marks) {
    PlotFigures figures;
    figures.marks = marks;
    TrafficTally tally;
    tally.Reserve(samples.size());
    for (const PlotSample &sample : samples)
        tally.Add(sample.cause, sample.replyTime, sample.toLastByte);
    figures.summary = tally.Result();
    std::chrono::microseconds reach = ReplyAxisReach(samples, figures.Suggested());
    // A wait beyond the data is marked on the axis's end: a tenth more keeps the suggested
    // wait's marker clear of it.
    if (marks.wait > reach)
        reach += reach / 10;
    figures.histogram = HistogramOfReplyTimes(samples, reach);
    figures.curve = CatchCurve(samples);
    // Only measured replies go in, so CaughtAt gives a share of these and not of all samples.
    for (const PlotSample &sample : samples)
        if (sample.replyTime)
            figures.sortedReplyTimes.push_back(*sample.replyTime);
    std::sort(figures.sortedReplyTimes.begin(), figures.sortedReplyTimes.end());
    figures.delays = CaughtAxis(figures.sortedReplyTimes, figures.Suggested());
    // The monitor's failures are laid out from time 0, while for other origins no start is given.
    const std::optional<std::int64_t> listeningStart =
        marks.origin == PlotOrigin::Monitor ? std::optional<std::int64_t>(0) : std::nullopt;
    figures.failures = FailuresOverTime(samples, 60, listeningStart);
    return figures;
}
