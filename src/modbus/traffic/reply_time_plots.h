#pragma once
// The figures behind the Traffic window's plots, worked out from the records shown: reply times
// in bins, the share of replies a Response Delay would catch, and failures over time. Pure:
// samples in, figures out; the drawing only places them.

#include "modbus/traffic/traffic_record.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What the plots read of one record.
struct PlotSample {
    std::int64_t monotonicUs = 0;
    std::optional<TrafficMicros> replyTime;
    TrafficCause cause = TrafficCause::Ok;
    // The reply time counted to the reply's last byte, which the suggestion covers.
    std::optional<TrafficMicros> toLastByte;
};

PlotSample PlotSampleOf(const TrafficRecord &record);
std::vector<PlotSample> PlotSamplesOf(std::span<const TrafficRecord> records);

// Replies whose first byte came within [index × width, (index + 1) × width): those accepted or
// refused for their content, and those that came after the wait had run out.
struct HistogramBin {
    std::size_t onTime = 0;
    std::size_t late = 0;
    std::size_t Total() const { return onTime + late; }
};

struct ReplyTimeHistogram {
    std::chrono::microseconds binWidth{0};
    std::vector<HistogramBin> bins;
    std::size_t Largest() const;
};

// A width of 1, 2 or 5 × 10^n µs at least `least`, so that a bin's edges are round numbers.
std::chrono::microseconds RoundBinWidth(std::chrono::microseconds least);

// Every reply time in bins of a round width, about `binCount` of them from 0 to past both the
// longest reply time and `showUpTo` (the waits the picture marks). Empty bins without a reply
// time and without anything to show.
ReplyTimeHistogram HistogramOfReplyTimes(std::span<const PlotSample> samples,
                                         std::chrono::microseconds showUpTo, int binCount = 50);

// The share (0 to 1) of the reply times no longer than one wait of this Response Delay (ten
// of its ticks): the replies it would catch. Replies that came late count too, as replies a
// longer delay catches. 0 without any reply time.
struct CatchPoint {
    std::chrono::milliseconds responseDelay{0};
    double share = 0;
};

// One point for every Response Delay the window takes, 5 to 2000 ms, in order.
std::vector<CatchPoint> CatchCurve(std::span<const PlotSample> samples);

// Attempts and failures by cause in equal slices of the time from the first record to the
// last. Unsolicited bytes count as a failure but not as an attempt.
struct FailureSlice {
    std::size_t attempts = 0;
    std::array<std::size_t, TrafficCauseCount> byCause{}; // failures only: Ok stays 0
};

struct FailureTimeline {
    std::int64_t startUs = 0;
    std::chrono::microseconds sliceLength{0};
    std::vector<FailureSlice> slices;
    // Causes that occur in any slice, in the order of TrafficCause.
    std::vector<TrafficCause> Causes() const;
    std::chrono::microseconds Duration() const {
        return sliceLength * static_cast<std::int64_t>(slices.size());
    }
};

// `sliceCount` slices (fewer when the records span less time); none without records. From
// `startUs` where given (the start of a listening), else from the first record.
FailureTimeline FailuresOverTime(std::span<const PlotSample> samples, int sliceCount = 60,
                                 std::optional<std::int64_t> startUs = std::nullopt);
