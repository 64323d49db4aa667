#pragma once
// The exit status of modbus-rtu-cli, decided from how the run went.

#include <csignal>
#include <cstddef>

inline constexpr int ExitAccepted = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitPortNotOpened = 3;
// Output the run was asked for could not be written: standard output, the evidence folder,
// the capture.
inline constexpr int ExitOutputFailed = 4;
inline constexpr int ExitHungUp = 129;      // 128 + SIGHUP, as a shell reports it
inline constexpr int ExitInterrupted = 130; // 128 + SIGINT
inline constexpr int ExitTerminated = 143;  // 128 + SIGTERM

// A run a signal ended: 128 plus its number, as a shell reports a program the signal killed.
constexpr int SignalExitStatus(int signal) {
    switch (signal) {
#ifdef SIGHUP // none on Windows, where closing the console ends the program as SIGTERM
    case SIGHUP:
        return ExitHungUp;
#endif
    case SIGTERM:
        return ExitTerminated;
    default:
        return ExitInterrupted;
    }
}

struct CliOutcome {
    bool scan = false;
    bool opened = false;
    bool interrupted = false;
    std::size_t transactions = 0;       // run to their end
    std::size_t failedTransactions = 0; // ended without an accepted reply
    std::size_t found = 0;              // scan: addresses that answered
    int signal = SIGINT;                // what interrupted the run
    bool outputFailed = false;          // standard output or the evidence could not be written
};

// Output that did not reach its reader wins over everything: a script would take the lines it
// got for the whole run, a ticket the evidence it lacks. Then a signal, 128 plus its number as a
// shell reports it; then a port that did not open. A run of transactions passes only when every one
// was accepted; a scan when it found at least one address.
constexpr int ExitStatus(const CliOutcome &outcome) {
    if (outcome.outputFailed)
        return ExitOutputFailed;
    if (outcome.interrupted)
        return SignalExitStatus(outcome.signal);
    if (!outcome.opened)
        return ExitPortNotOpened;
    if (outcome.scan)
        return outcome.found > 0 ? ExitAccepted : ExitFailed;
    return outcome.transactions > 0 && outcome.failedTransactions == 0 ? ExitAccepted : ExitFailed;
}
