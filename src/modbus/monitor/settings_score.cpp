/*
 * Bytes heard from a line are cut into frames and scored, and the scores are compared to pick a
 * candidate. SettingsCandidates lists what to try, ScoreHeard rates the bytes heard under one
 * setting, and ChooseSettings answers with indexes into the caller's vector, which must keep its
 * order while they are used. No state stays between calls.
 */
#include "modbus/monitor/settings_score.h"

#include "modbus/monitor/frame_finder.h"

namespace {

bool Qualifies(const HeardScore &score) {
    return score.frames >= MinFrames && score.bytesInFrames * 2 >= score.bytes;
}

double ShareWithin(const HeardScore &score) {
    return score.bytesWithin == 0
               ? 0.0
               : static_cast<double>(score.bytesInFrames) / static_cast<double>(score.bytesWithin);
}

// One-sided: beside a best share of 0.98, a qualifying share of 0.94 counts, and so does a higher
// one.
bool Alike(const HeardScore &score, const HeardScore &best) {
    return score == best ||
           (Qualifies(score) && ShareWithin(score) >= ShareWithin(best) - AlikeShare);
}

} // namespace

HeardScore ScoreHeard(std::span<const std::uint8_t> bytes, const LineSettings &line) {
    FrameFinder finder({CharacterTime(line), 3.5, MonitorMicros{0}, 0});
    std::vector<FoundFrame> found = finder.Feed(MonitorMicros{0}, bytes);
    const std::vector<FoundFrame> rest = finder.Finish();
    found.insert(found.end(), rest.begin(), rest.end());
    HeardScore score;
    score.bytes = bytes.size();
    std::size_t at = 0; // the bytes found so far
    std::optional<std::size_t> firstStart;
    std::size_t lastEnd = 0;
    for (const FoundFrame &frame : found) {
        if (frame.kind == FoundKind::Frame) {
            ++score.frames;
            score.bytesInFrames += frame.bytes.size();
            firstStart = firstStart.value_or(at);
            lastEnd = at + frame.bytes.size();
        }
        // Pieces that are no frames move the position too: 3 stray bytes, a frame of 8, 2 stray, a
        // frame of 8 and 5 stray give 21 - 3 = 18 bytes within, 16 of them in frames.
        at += frame.bytes.size();
    }
    if (firstStart)
        score.bytesWithin = lastEnd - *firstStart;
    return score;
}

SettingsChoice ChooseSettings(const std::vector<CandidateScore> &candidates) {
    SettingsChoice choice;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const HeardScore &score = candidates[i].score;
        if (!Qualifies(score))
            continue;
        if (!choice.best || score.bytesInFrames > candidates[*choice.best].score.bytesInFrames)
            choice.best = i;
    }
    if (!choice.best)
        return choice;
    // A second pass, since likeness is measured against the final winner.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (i != *choice.best && Alike(candidates[i].score, candidates[*choice.best].score))
            choice.alike.push_back(i);
    return choice;
}

// The order settles ties in ChooseSettings: earlier bauds first, and no parity before even and
// odd.
std::vector<LineSettings> SettingsCandidates(std::span<const std::int32_t> bauds) {
    std::vector<LineSettings> candidates;
    for (const std::int32_t baud : bauds)
        for (const ParityCode parity : {ParityCode::None, ParityCode::Even, ParityCode::Odd})
            candidates.push_back({baud, parity, 8, 1});
    return candidates;
}
