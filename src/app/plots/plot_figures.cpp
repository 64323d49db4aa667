#include "app/plots/plot_figures.h"

#include <algorithm>

using namespace std::chrono_literals;

PlotMarks MarksOf(std::chrono::milliseconds responseDelay) {
    return {responseDelay, ReplyWait(responseDelay)};
}

namespace {

// The Response Delay whose wait is at least this long, within those the window takes.
std::chrono::milliseconds DelayWaitingAtLeast(std::chrono::microseconds wait) {
    const auto tick = std::chrono::ceil<std::chrono::milliseconds>(wait / ReplyWait(1ms).count());
    return std::clamp(tick, MinResponseDelay, MaxResponseDelay);
}

} // namespace

PlotMarks GivenWaitMarksOf(std::chrono::microseconds wait) {
    return {DelayWaitingAtLeast(wait), wait, PlotOrigin::Tester, true};
}

PlotMarks MonitorMarksOf(std::chrono::microseconds replyBound) {
    return {DelayWaitingAtLeast(replyBound), replyBound, PlotOrigin::Monitor};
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
        tally.Add(sample.cause, sample.replyTime);
    figures.summary = tally.Result();
    std::chrono::microseconds showUpTo = marks.wait;
    if (const auto suggested = figures.Suggested())
        showUpTo = std::max<std::chrono::microseconds>(showUpTo, ReplyWait(*suggested));
    figures.histogram = HistogramOfReplyTimes(samples, showUpTo);
    figures.curve = CatchCurve(samples);
    const std::optional<std::int64_t> listeningStart =
        marks.origin == PlotOrigin::Monitor ? std::optional<std::int64_t>(0) : std::nullopt;
    figures.failures = FailuresOverTime(samples, 60, listeningStart);
    return figures;
}
