#pragma once
// A whole conversation on a bus, for the player mode: a master polling several slaves, with
// replies, exceptions, unanswered requests, garbled replies, noise, frames with no gap and gaps
// below 3.5 characters. Pure: a seed in, frames with their silences out.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct PlayedFrame {
    std::vector<std::uint8_t> bytes;
    double gapBeforeChars = 0; // silence before the frame, in character times
    std::string role;          // "request", "reply", "noise"
    std::string fault;         // "ok", "exception", "no-reply", "bad-crc", "noise", "zero-gap",
                               // "short-gap"
};

struct ConversationPlan {
    std::vector<std::uint8_t> slaves{1, 2, 7};
    int transactions = 40;
    std::uint64_t seed = 1;
};

// The frames in line order. Every fault kind appears once in each run of its cycle, so a
// conversation of 12 transactions or more holds every kind.
std::vector<PlayedFrame> PlanConversation(const ConversationPlan &plan);

} // namespace sim
