#pragma once
// Reply times of a long listening in bounded memory: count, min and max exact; up to
// ExactKept times the median and 95 % are exact too, beyond that they come from a histogram whose
// bins grow with the time (exact below 64 us, then 64 bins per doubling), so its size stays under a
// few thousand bins however long the listening runs. A figure read from it is the middle of the bin
// that holds the nearest-rank time, kept within [min, max]: it is off from the exact nearest-rank
// figure by at most 1/128 of that time (under 0.8 %), and not at all below 64 us. Pure.

#include "modbus/monitor/found_frame.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

struct TimeFigures {
    std::size_t count = 0;
    MonitorMicros min{0};
    MonitorMicros median{0};
    MonitorMicros p95{0};
    MonitorMicros max{0};
};

class TimeHistogram {
public:
    // The most bins a histogram can ever hold.
    static constexpr std::size_t MaxBins = 64 + 58 * 64;
    // Times kept as they are, while there are no more of them.
    static constexpr std::size_t ExactKept = 4096;

    void Add(MonitorMicros time);
    std::optional<TimeFigures> Figures() const;
    // Any percentile by nearest rank, with the same error as Figures(); 0 without times.
    MonitorMicros Percentile(double percent) const;
    std::size_t Count() const { return count_; }
    std::size_t Bins() const { return bins_.size(); }
    bool Exact() const { return count_ <= ExactKept; }

private:
    MonitorMicros AtRank(double percent) const;

    std::vector<MonitorMicros> exact_;          // every time, until there are too many
    std::map<std::uint32_t, std::size_t> bins_; // bin index to count
    std::size_t count_ = 0;
    MonitorMicros min_{0};
    MonitorMicros max_{0};
};
