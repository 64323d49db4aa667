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

// The Response Delays the caught curve's axis spans (logarithmic; fractions of a millisecond
// below the window's least where the replies come sooner than its wait).
struct DelaySpan {
    double low = 5;
    double high = 2000;
    bool Within(double delay) const { return delay >= low * 0.999 && delay <= high * 1.001; }
};

struct PlotFigures {
    PlotMarks marks;
    TrafficSummary summary; // its suggested Response Delay is marked too
    ReplyTimeHistogram histogram;
    std::vector<CatchPoint> curve;
    DelaySpan delays; // the caught curve's axis
    std::vector<TrafficMicros> sortedReplyTimes;
    FailureTimeline failures;

    std::optional<std::chrono::milliseconds> Suggested() const;
    // The share of reply times one wait of this Response Delay catches, any delay at all.
    double CaughtAt(double delayMs) const;
    // Whether the histogram's bins hold any late reply: its legend shows only then.
    bool AnyLate() const;
};

// How far the reply-time axis reaches: past the longest reply time and the suggested wait.
// The wait in force does not stretch it: a reply bound of a second would press every reply
// into one bar at the left; beyond the axis it is marked at the edge.
std::chrono::microseconds ReplyAxisReach(std::span<const PlotSample> samples,
                                         std::optional<std::chrono::milliseconds> suggested);

// The caught curve's axis: from 5, the window's least Response Delay, or lower where half the
// delay that catches the shortest reply time is lower (so the curve is seen to rise), to twice
// the delay that catches the longest and past the suggested one; within 0.1 to 2000. Without
// reply times, the window's whole range.
DelaySpan CaughtAxis(std::span<const TrafficMicros> sortedReplyTimes,
                     std::optional<std::chrono::milliseconds> suggested);

// The failures strip's scale: the most failures of one cause in one slice (a full lane), and
// the slice's length in seconds.
struct FailureScale {
    std::size_t most = 0;
    double sliceSeconds = 0;
};
FailureScale FailureScaleOf(const FailureTimeline &timeline);

PlotFigures FiguresOf(std::span<const PlotSample> samples, const PlotMarks &marks);
