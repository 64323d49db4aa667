#pragma once
// The exit status of modbus-rtu-cli, decided from how the run went.

#include <cstddef>

inline constexpr int ExitAccepted = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitPortNotOpened = 3;
inline constexpr int ExitInterrupted = 130; // 128 + SIGINT, as a shell reports it

struct CliOutcome {
    bool scan = false;
    bool opened = false;
    bool interrupted = false;
    std::size_t transactions = 0;       // run to their end
    std::size_t failedTransactions = 0; // ended without an accepted reply
    std::size_t found = 0;              // scan: addresses that answered
};

// Ctrl+C wins over everything; a port that did not open over the rest. A run of transactions
// passes only when every one was accepted; a scan when it found at least one address.
constexpr int ExitStatus(const CliOutcome &outcome) {
    if (outcome.interrupted)
        return ExitInterrupted;
    if (!outcome.opened)
        return ExitPortNotOpened;
    if (outcome.scan)
        return outcome.found > 0 ? ExitAccepted : ExitFailed;
    return outcome.transactions > 0 && outcome.failedTransactions == 0 ? ExitAccepted : ExitFailed;
}
