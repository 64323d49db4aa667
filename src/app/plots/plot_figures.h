#pragma once
// Everything the three plots of the Traffic window show, worked out once from the records shown
// and the settings in force: the pictures and the evidence folder read the same figures.

#include "modbus/traffic/reply_time_plots.h"
#include "modbus/traffic/traffic_statistics.h"

#include <chrono>
#include <optional>
#include <span>

// Whose records the plots show: the tester's own attempts, or what the monitor heard on a line
// another master drives. The monitor's wait is its bound on a reply (past it a request counts
// unanswered), and its failures run on the listening's time axis.
enum class PlotOrigin { Tester, Monitor };

// The settings the plots mark: the Response Delay in force and its wait (ten of its ticks, or
// what a command line's --timeout made of it); for the monitor, its reply bound as the wait and
// the Response Delay that waits as long.
struct PlotMarks {
    std::chrono::milliseconds responseDelay{0};
    std::chrono::microseconds wait{0};
    PlotOrigin origin = PlotOrigin::Tester;
    // The wait was given on its own (a command line's --timeout): responseDelay is then the
    // one whose wait is at least as long, and the marks say the wait that ran.
    bool waitGiven = false;
};

// The marks of a Response Delay whose wait is ten of its ticks.
PlotMarks MarksOf(std::chrono::milliseconds responseDelay);
// The marks of a wait given on its own.
PlotMarks GivenWaitMarksOf(std::chrono::microseconds wait);
// The marks of the monitor's bound on a reply.
PlotMarks MonitorMarksOf(std::chrono::microseconds replyBound);

struct PlotFigures {
    PlotMarks marks;
    TrafficSummary summary; // its suggested Response Delay is marked too
    ReplyTimeHistogram histogram;
    std::vector<CatchPoint> curve;
    FailureTimeline failures;

    std::optional<std::chrono::milliseconds> Suggested() const;
};

PlotFigures FiguresOf(std::span<const PlotSample> samples, const PlotMarks &marks);
