/*
 * Walks the baud rate and parity combinations in a fixed order and hands each to the address scan
 * in a copy of the caller's line settings, until a scan finds an address. Run clears the flags
 * when it starts and leaves all but the running one standing when it returns, so they describe the
 * last run. An Abort made before Run is therefore forgotten.
 */
#include "app/commands/line_settings_finder.h"

#include "settings/line_rates.h"

namespace {
constexpr std::uint16_t ParityChoices = 3;
} // namespace

std::uint16_t CoupledStopBits(std::uint16_t parityIndex) {
    return parityIndex == 0 ? 2 : 1;
}

std::vector<LineCandidate> FinderCandidates() {
    std::vector<LineCandidate> candidates;
    // Parity changes fastest: index 4 is the second baud rate with odd parity and one stop bit.
    for (std::uint16_t baud = 0; baud < BaudRates.size(); ++baud)
        for (std::uint16_t parity = 0; parity < ParityChoices; ++parity)
            candidates.push_back({baud, parity, CoupledStopBits(parity)});
    return candidates;
}

TCommSettings WithCandidate(TCommSettings line, const LineCandidate &candidate) {
    line.BaudIndex = candidate.baudIndex;
    line.ParityIndex = candidate.parityIndex;
    line.StopBits = candidate.stopBits;
    return line;
}

std::optional<FinderHit> LineSettingsFinder::Run(const TCommSettings &line, std::uint16_t reg,
                                                 std::uint8_t from, std::uint8_t to,
                                                 const ProgressSink &progress) {
    running_ = true;
    aborted_ = false;
    opened_ = false;
    echoHeard_ = false;
    std::optional<FinderHit> hit;
    const std::vector<LineCandidate> candidates = FinderCandidates();
    for (std::size_t i = 0; i < candidates.size() && !aborted_ && !hit; ++i) {
        const LineCandidate &candidate = candidates[i];
        const auto found = scan_.Run(
            WithCandidate(line, candidate), reg, from, to,
            [&](const ScanProgress &state) {
                if (progress)
                    progress({candidate, i, candidates.size(), state.address});
            },
            true);
        // A port that does not open would not open for the next setting either.
        if (!scan_.Opened())
            break;
        // Stays true when a later candidate fails to open the port, so it means that at least one
        // opening worked.
        opened_ = true;
        echoHeard_ = echoHeard_ || scan_.EchoHeard();
        if (!found.empty())
            hit = FinderHit{candidate, found.front()};
    }
    running_ = false;
    return hit;
}
