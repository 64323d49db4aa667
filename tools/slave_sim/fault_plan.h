#pragma once
// Which faults the n-th request gets: the script's line n while the script lasts, afterwards the
// command line's faults, for the first --fault-count requests only and each with probability
// --fault-rate.

#include "faults.h"

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace sim {

class FaultPlan {
public:
    FaultPlan(const Faults &faults, double rate, std::optional<std::uint64_t> count,
              std::uint64_t seed, std::vector<Faults> script = {})
        : faults_(faults), rate_(rate), count_(count), random_(seed), script_(std::move(script)) {}

    // Faults for the request with this index, counted from 0 over the requests for this slave.
    Faults For(std::uint64_t index) {
        if (index < script_.size())
            return script_[index];
        if (count_ && index >= *count_)
            return {};
        if (rate_ < 1.0 && std::uniform_real_distribution<double>(0.0, 1.0)(random_) >= rate_)
            return {};
        return faults_;
    }

private:
    Faults faults_;
    double rate_;
    std::optional<std::uint64_t> count_;
    std::mt19937_64 random_;
    std::vector<Faults> script_;
};

} // namespace sim
