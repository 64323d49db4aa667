/*
 * Parses the two delay notations into the values a DelaySchedule holds. Both parsers read their
 * numbers through ParseMs and refuse the whole text when one part is bad, so no partly read
 * schedule gets out.
 */
#include "reply_delays.h"

#include <cstdlib>
#include <sstream>

namespace sim {
namespace {

constexpr std::int64_t LongestDelayMs = 600000;

std::optional<std::chrono::milliseconds> ParseMs(const std::string &text) {
    // Six digits are enough for the longest delay and keep strtoll far from overflow. The digit
    // test also refuses signs and spaces, which strtoll would accept.
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const auto ms = std::strtoll(text.c_str(), nullptr, 10);
    if (ms > LongestDelayMs)
        return std::nullopt;
    return std::chrono::milliseconds(ms);
}

} // namespace

std::vector<ReplyDelay> ParseDelayPattern(const std::string &text) {
    std::vector<ReplyDelay> pattern;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        if (item == "silent") {
            pattern.push_back({std::chrono::milliseconds(0), true});
            continue;
        }
        const auto ms = ParseMs(item);
        if (!ms)
            return {};
        pattern.push_back({*ms, false});
    }
    // getline yields no empty item after a final comma, so "40," would otherwise pass as "40".
    if (!text.empty() && text.back() == ',')
        return {};
    return pattern;
}

std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>>
ParseDelayRange(const std::string &text) {
    const auto dash = text.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    // A missing end, as in "40-", becomes an empty text, which ParseMs refuses.
    const auto low = ParseMs(text.substr(0, dash));
    const auto high = ParseMs(text.substr(dash + 1));
    if (!low || !high || *high < *low)
        return std::nullopt;
    return std::pair{*low, *high};
}

} // namespace sim
