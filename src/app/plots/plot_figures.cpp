#include "app/plots/plot_figures.h"

#include <algorithm>

using namespace std::chrono_literals;

PlotMarks MarksOf(std::chrono::milliseconds responseDelay) {
    return {responseDelay, ReplyWait(responseDelay)};
}

PlotMarks MonitorMarksOf(std::chrono::microseconds replyBound) {
    // The Response Delay whose wait is at least the bound, within those the window takes.
    const auto tick =
        std::chrono::ceil<std::chrono::milliseconds>(replyBound / ReplyWait(1ms).count());
    return {std::clamp(tick, MinResponseDelay, MaxResponseDelay), replyBound, PlotOrigin::Monitor};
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
