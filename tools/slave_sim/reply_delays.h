#pragma once
// The drive's own timing, request by request: a pattern of delays played in turn
// (--delay-pattern), or a delay drawn from a range with the seeded generator (--delay-range).
// It sets when each reply goes out, or that none does; the faults of the reply stay the fault
// plan's.

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sim {

// One entry of a pattern: a delay, or no reply at all.
struct ReplyDelay {
    std::chrono::milliseconds delay{0};
    bool silent = false;
};

struct DelaySchedule {
    std::vector<ReplyDelay> pattern; // cycled
    std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>>
        range; // MIN, MAX
    bool Empty() const { return pattern.empty() && !range; }
};

// "40,120,silent,270": delays in ms, "silent" for a request left unanswered. Empty on error.
std::vector<ReplyDelay> ParseDelayPattern(const std::string &text);
// "40-270": both ends included, MIN <= MAX.
std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>>
ParseDelayRange(const std::string &text);

class ReplyDelays {
public:
    ReplyDelays(DelaySchedule schedule, std::uint64_t seed)
        : schedule_(std::move(schedule)), random_(seed) {}

    // The delay of the request with this index (counted from 0 over the requests for this
    // slave); none when the schedule is empty and the faults say.
    std::optional<ReplyDelay> For(std::uint64_t index) {
        if (!schedule_.pattern.empty())
            return schedule_.pattern[index % schedule_.pattern.size()];
        if (schedule_.range) {
            std::uniform_int_distribution<std::int64_t> draw(schedule_.range->first.count(),
                                                             schedule_.range->second.count());
            return ReplyDelay{std::chrono::milliseconds(draw(random_)), false};
        }
        return std::nullopt;
    }

private:
    DelaySchedule schedule_;
    std::mt19937_64 random_;
};

} // namespace sim
