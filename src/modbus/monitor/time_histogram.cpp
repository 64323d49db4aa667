/*
 * Times are counted in bins of growing width, and percentiles are read back by walking the bins in
 * order. Add fills the bins from the first time on, beside the list of exact times, so nothing is
 * lost when that list is emptied. Figures and Percentile use the list while it is complete and
 * AtRank afterwards.
 */
#include "modbus/monitor/time_histogram.h"

#include "modbus/monitor/bus_census.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr std::uint64_t SubBins = 64; // bins per doubling, and the exact range below it
constexpr int SubBits = 6;

// Keeps the top seven bits of the time: 1000 has ten bits, so shift is 3, 1000 >> 3 is 125, and
// the bin is 64 + 3 * 64 + 61 = 317. MiddleOf turns 317 back into 1000 + 4.
std::uint32_t BinOf(std::uint64_t micros) {
    if (micros < SubBins)
        return static_cast<std::uint32_t>(micros);
    const int shift = static_cast<int>(std::bit_width(micros)) - 1 - SubBits;
    return static_cast<std::uint32_t>(SubBins + static_cast<std::uint64_t>(shift) * SubBins +
                                      ((micros >> shift) - SubBins));
}

// The middle of a bin, rounded down to a microsecond.
std::uint64_t MiddleOf(std::uint32_t bin) {
    if (bin < SubBins)
        return bin;
    const auto shift = static_cast<std::uint32_t>((bin - SubBins) / SubBins);
    const std::uint64_t low = (SubBins + (bin - SubBins) % SubBins) << shift;
    static_assert(SubBins == 1u << SubBits);
    return low + ((std::uint64_t{1} << shift) >> 1);
}

} // namespace

void TimeHistogram::Add(MonitorMicros time) {
    // A negative time would become a huge unsigned number in BinOf.
    time = std::max(time, MonitorMicros{0});
    // The first time replaces the initial zero, which would otherwise stay the minimum.
    min_ = count_ == 0 ? time : std::min(min_, time);
    max_ = count_ == 0 ? time : std::max(max_, time);
    ++count_;
    ++bins_[BinOf(static_cast<std::uint64_t>(time.count()))];
    if (count_ <= ExactKept)
        exact_.push_back(time);
    else if (!exact_.empty())
        exact_ = {};
}

// Needs at least one time, or the clamp's bounds cross; both callers return early at zero.
MonitorMicros TimeHistogram::AtRank(double percent) const {
    const auto rank = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(count_))), 1,
        count_);
    std::size_t seen = 0;
    // The map runs in bin order, which is time order, so the running count reaches the rank in the
    // right bin.
    for (const auto &[bin, count] : bins_) {
        seen += count;
        if (seen >= rank)
            return std::clamp(MonitorMicros(static_cast<std::int64_t>(MiddleOf(bin))), min_, max_);
    }
    return max_;
}

std::optional<TimeFigures> TimeHistogram::Figures() const {
    if (count_ == 0)
        return std::nullopt;
    if (Exact())
        return FiguresOf(exact_);
    return TimeFigures{count_, min_, AtRank(50), AtRank(95), max_};
}

MonitorMicros TimeHistogram::Percentile(double percent) const {
    if (count_ == 0)
        return MonitorMicros{0};
    if (!Exact())
        return AtRank(percent);
    const auto rank = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(count_))), 1,
        count_);
    // nth_element reorders, so it works on a copy. Of 10 times, 95 % gives rank 10, index 9.
    std::vector<MonitorMicros> times = exact_;
    const auto at = times.begin() + static_cast<std::ptrdiff_t>(rank - 1);
    std::nth_element(times.begin(), at, times.end());
    return *at;
}
