#pragma once
// Finding a line's settings without sending: the bytes heard under each candidate baud rate and
// parity are scored by the CRC-valid frames found in them, and the candidate whose frames cover
// the most bytes wins. At a wrong baud rate or parity a UART hands over garbled bytes (and
// zeros for characters with a framing or parity error), in which a frame's CRC matches only by
// chance; at the right ones nearly every byte belongs to a frame. Stop bits cannot be heard: a
// receiver checks only the first, so a line with two is found as one with one. Pure.

#include "platform/ports/line_settings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct HeardScore {
    std::size_t frames = 0;        // CRC-valid frames found
    std::size_t bytesInFrames = 0; // the bytes those frames hold
    std::size_t bytes = 0;         // every byte heard
    // The bytes from the first frame's start to the last frame's end: the edges of a listening
    // cut frames short at whatever setting, so only the share of these in frames tells settings
    // apart.
    std::size_t bytesWithin = 0;

    friend bool operator==(const HeardScore &, const HeardScore &) = default;
};

// The frames found by content in what was heard under the line settings.
HeardScore ScoreHeard(std::span<const std::uint8_t> bytes, const LineSettings &line);

struct CandidateScore {
    LineSettings line;
    HeardScore score;
};

struct SettingsChoice {
    std::optional<std::size_t> best; // index of the winning candidate; none when none qualifies
    // Other qualifying candidates that scored as the winner: frames cover as large a share of
    // what they heard between their first and last frame, to within AlikeShare. The line cannot
    // tell them apart (a pseudo-terminal, which does not pace by the baud rate, hands every
    // setting the same bytes, each listening its own stretch of them).
    std::vector<std::size_t> alike;
};

// A candidate qualifies with at least MinFrames frames covering at least half the bytes heard;
// the winner covers the most bytes, the first in order on a tie.
inline constexpr std::size_t MinFrames = 2;
inline constexpr double AlikeShare = 0.05;
SettingsChoice ChooseSettings(const std::vector<CandidateScore> &candidates);

// Every baud rate with no, odd and even parity, 8 data bits and one stop bit.
std::vector<LineSettings> SettingsCandidates(std::span<const std::int32_t> bauds);
