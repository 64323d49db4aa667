#include "app/plots/plot_figures.h"

#include <algorithm>

PlotMarks MarksOf(std::chrono::milliseconds responseDelay) {
    return {responseDelay, ReplyWait(responseDelay)};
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
    figures.failures = FailuresOverTime(samples);
    return figures;
}
