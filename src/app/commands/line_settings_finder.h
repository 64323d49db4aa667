#pragma once
// The line-settings finder: for a drive whose baud rate or parity is unknown, the address scan
// at every baud rate of the list with each of the three parities (stop bits as the window
// couples them: two without parity, one with), until one setting gets a valid reply. First at
// one address, then, on request, across the address range.

#include "app/commands/address_scan.h"
#include "settings/comm_settings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct LineCandidate {
    std::uint16_t baudIndex = 0;   // into the Baud Rate Setting list
    std::uint16_t parityIndex = 0; // 0 none, 1 odd, 2 even
    std::uint16_t stopBits = 2;

    friend bool operator==(const LineCandidate &, const LineCandidate &) = default;
};

// Every setting the finder tries, in the order it tries them: the baud rates in the list's
// order, each with no, odd and even parity.
std::vector<LineCandidate> FinderCandidates();
// The stop bits the window couples to a parity.
std::uint16_t CoupledStopBits(std::uint16_t parityIndex);
// The line settings with the candidate's baud rate, parity and stop bits; the rest unchanged.
TCommSettings WithCandidate(TCommSettings line, const LineCandidate &candidate);

struct FinderHit {
    LineCandidate line;
    std::uint8_t address = 0;
};

struct FinderProgress {
    LineCandidate line;
    std::size_t index = 0; // of the candidate, from 0
    std::size_t count = 0; // candidates in all
    std::uint8_t address = 0;
};

class LineSettingsFinder {
public:
    using ProgressSink = std::function<void(const FinderProgress &)>;

    explicit LineSettingsFinder(CommandRunner &runner) : scan_(runner) {}

    // Tries every candidate at the addresses from..to with the other settings of `line`, on a
    // fresh opening of the port for each. Stops at the first address that answers, when the
    // port does not open (it has warned once), on Abort, or when the caller goes away.
    std::optional<FinderHit> Run(const TCommSettings &line, std::uint16_t reg, std::uint8_t from,
                                 std::uint8_t to, const ProgressSink &progress = {});
    bool Opened() const { return opened_; }
    bool Running() const { return running_; }
    void Abort() {
        aborted_ = true;
        scan_.Abort();
    }
    bool Aborted() const { return aborted_; }
    // Some setting heard only the line's own echo of a request.
    bool EchoHeard() const { return echoHeard_; }

private:
    AddressScan scan_;
    bool running_ = false;
    bool aborted_ = false;
    bool opened_ = false;
    bool echoHeard_ = false;
};
