#pragma once
// The address scan: with the line settings given, one 03h read of a register to each address
// of a range, one attempt each, no dialog. Each attempt waits for its reply the request's wire
// time plus one response delay from the moment the request is handed to the port. An address
// is present when a reply well formed for the read comes back from it, or an exception reply;
// a copy of the request, the line's own echo, never counts. Every attempt goes into the traffic
// records.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class CommandRunner;
struct TCommSettings;

inline constexpr std::uint8_t FirstScanAddress = 1;
inline constexpr std::uint8_t LastScanAddress = 247; // the last unicast address of MODBUS

struct ScanProgress {
    std::uint8_t address = 0;        // the address being tried
    std::vector<std::uint8_t> found; // present so far, in the order found
};

// How long one attempt of the scan waits for its reply at these line settings: the 03h
// request's time on the wire plus the response delay.
std::chrono::microseconds ScanReplyLimit(const TCommSettings &line);

class AddressScan {
public:
    using ProgressSink = std::function<void(const ScanProgress &)>;

    explicit AddressScan(CommandRunner &runner) : runner_(runner) {}

    // Scans from..to (inclusive) on one opening of the port; with stopAtFirst it ends at the
    // first address present. Empty when nothing answered, the port did not open or a command
    // runs already; Opened() tells which.
    std::vector<std::uint8_t> Run(const TCommSettings &line, std::uint16_t reg, std::uint8_t from,
                                  std::uint8_t to, const ProgressSink &progress = {},
                                  bool stopAtFirst = false);
    // Each attempt waits this long instead of ScanReplyLimit of the line settings.
    void SetReplyLimit(std::chrono::microseconds limit) { replyLimit_ = limit; }
    bool Opened() const { return opened_; }
    bool Running() const { return running_; }
    // No further request goes out; the attempt under way ends within its reply wait.
    void Abort() { aborted_ = true; }
    bool Aborted() const { return aborted_; }
    // Some attempt of the last run heard only the line's echo of its request: the line echoes
    // and Echo back suppression may be needed.
    bool EchoHeard() const { return echoOnly_; }

private:
    bool Probe(std::uint8_t address, std::uint16_t reg, std::chrono::microseconds limit);

    CommandRunner &runner_;
    std::optional<std::chrono::microseconds> replyLimit_;
    bool running_ = false;
    bool aborted_ = false;
    bool opened_ = false;
    bool echoOnly_ = false;
};
