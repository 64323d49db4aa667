#pragma once
// Everything the three plots of the Traffic window show, worked out once from the records shown
// and the settings in force: the pictures and the evidence folder read the same figures.

#include "modbus/traffic/reply_time_plots.h"
#include "modbus/traffic/traffic_statistics.h"

#include <chrono>
#include <optional>
#include <span>

// The settings the plots mark: the Response Delay in force and its wait (ten of its ticks, or
// what a command line's --timeout made of it).
struct PlotMarks {
    std::chrono::milliseconds responseDelay{0};
    std::chrono::microseconds wait{0};
};

// The marks of a Response Delay whose wait is ten of its ticks.
PlotMarks MarksOf(std::chrono::milliseconds responseDelay);

struct PlotFigures {
    PlotMarks marks;
    TrafficSummary summary; // its suggested Response Delay is marked too
    ReplyTimeHistogram histogram;
    std::vector<CatchPoint> curve;
    FailureTimeline failures;

    std::optional<std::chrono::milliseconds> Suggested() const;
};

PlotFigures FiguresOf(std::span<const PlotSample> samples, const PlotMarks &marks);
