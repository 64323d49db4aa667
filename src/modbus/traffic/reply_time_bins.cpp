/*
 * Files each time into a logarithmic bin and, while there are few enough, into an exact list as
 * well. AtPercent turns the percentage into a rank, then picks from the list or walks the bins up
 * to that rank.
 */
#include "modbus/traffic/reply_time_bins.h"

#include <algorithm>
#include <bit>

namespace {

constexpr std::uint64_t SubBins = 64; // bins per doubling, and the exact range below it
constexpr int SubBits = 6;
static_assert(SubBins == std::uint64_t{1} << SubBits);

// For 1000 the shift is 3 and 1000 >> 3 is 125, giving bin 64 + 192 + 61 = 317, which covers 1000
// to 1007; MiddleOf(317) gives 1004.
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
    return low + ((std::uint64_t{1} << shift) >> 1);
}

// Rounds up: 50 percent of 5 times is rank 3. The clamp lifts 0 percent to rank 1 and needs n to
// be at least 1.
std::size_t RankOf(std::size_t n, int percent) {
    const std::size_t rank = (static_cast<std::size_t>(percent) * n + 99) / 100;
    return std::clamp<std::size_t>(rank, 1, n);
}

} // namespace

void ReplyTimeBins::Add(TrafficMicros time) {
    time = std::max(time, TrafficMicros{0});
    // The first time sets both limits, as the initial zero would otherwise stay the minimum.
    min_ = count_ == 0 ? time : std::min(min_, time);
    max_ = count_ == 0 ? time : std::max(max_, time);
    ++count_;
    // The bins count from the first time on, so nothing has to be carried over when the exact list
    // is dropped.
    ++bins_[BinOf(static_cast<std::uint64_t>(time.count()))];
    if (count_ <= ExactKept)
        exact_.push_back(time);
    else if (!exact_.empty())
        exact_ = {};
}

TrafficMicros ReplyTimeBins::AtPercent(int percent) const {
    if (count_ == 0)
        return TrafficMicros{0};
    const std::size_t rank = RankOf(count_, percent);
    if (Exact()) {
        // nth_element reorders its range, so it works on a copy.
        std::vector<TrafficMicros> sorted = exact_;
        const auto at = sorted.begin() + static_cast<std::ptrdiff_t>(rank - 1);
        std::nth_element(sorted.begin(), at, sorted.end());
        return *at;
    }
    std::size_t seen = 0;
    // The map runs in ascending bin order, which is ascending time, so the running count reaches
    // the rank in the bin that holds it.
    for (const auto &[bin, count] : bins_) {
        seen += count;
        if (seen >= rank)
            return std::clamp(TrafficMicros(static_cast<std::int32_t>(MiddleOf(bin))), min_, max_);
    }
    return max_;
}
