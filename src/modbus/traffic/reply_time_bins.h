#pragma once
// Reply times of a run of any length in bounded memory, as the command line's summary keeps
// them through a soak: count, min and max exact; up to ExactKept times every figure is exact,
// beyond that they come from bins that grow with the time (exact below 64 us, then 64 bins per
// doubling), so their number stays under a few thousand however long the run. A figure read from
// the bins is the middle of the bin holding the nearest-rank time, kept within [min, max]: off
// from the exact figure by at most 1/128 of that time. Pure.

#include "modbus/traffic/traffic_record.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class ReplyTimeBins {
public:
    // The most bins there can ever be: 64 exact ones, 64 for each doubling up to 2^31 us.
    static constexpr std::size_t MaxBins = 64 + 26 * 64;
    static constexpr std::size_t ExactKept = 4096;

    void Add(TrafficMicros time);
    std::size_t Count() const { return count_; }
    std::size_t Bins() const { return bins_.size(); }
    bool Exact() const { return count_ <= ExactKept; }
    TrafficMicros Min() const { return min_; }
    TrafficMicros Max() const { return max_; }
    // The nearest-rank percentile (see traffic_statistics.h); 0 without times.
    TrafficMicros AtPercent(int percent) const;

private:
    std::vector<TrafficMicros> exact_;          // every time, until there are too many
    std::map<std::uint32_t, std::size_t> bins_; // bin index to count
    std::size_t count_ = 0;
    TrafficMicros min_{0};
    TrafficMicros max_{0};
};
