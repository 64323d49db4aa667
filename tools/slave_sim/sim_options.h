#pragma once
// The simulated slave's command line (documented in main.cpp and tools/README.md).

#include "faults.h"
#include "reply_delays.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct LineSettings {
    std::uint32_t baud = 0; // 0: replies are not paced
    char parity = 'N';      // N, E or O
    int dataBits = 8;
    int stopBits = 1;
    bool echo = false; // every received byte goes back at once, as on a two-wire line
    // Answer only when the master's line settings are these, as a real device would (a master
    // at another baud rate or parity sends it nothing it can read).
    bool matchMaster = false;
    std::chrono::milliseconds chunkGap{10};
    // A device that sends without being asked: every this often, a valid 03h reply of the slave
    // that no request produced (a second master's slave, a babbling device). 0: never.
    std::chrono::milliseconds babble{0};
};

struct SimOptions {
    std::string device;                   // use this device instead of a new pseudo-terminal
    std::string link;                     // symbolic link to the pseudo-terminal
    std::optional<std::uint16_t> tcpPort; // serve RTU over TCP on 127.0.0.1 instead; 0: any port
    std::string logPath;                  // request log; empty: standard error
    std::string scriptPath;               // faults per request, one line per request
    std::uint8_t address = 1;
    std::vector<std::uint8_t> slaves; // several slaves on one line; empty: address alone
    std::vector<std::pair<std::uint16_t, std::uint16_t>> registers; // register, value
    std::vector<std::pair<std::uint16_t, std::uint16_t>> illegal;   // first, last
    LineSettings line;
    Faults faults;
    DelaySchedule delays; // the drive's own timing, every request; empty: --delay-ms alone
    double faultRate = 1.0;
    std::optional<std::uint64_t> faultCount;
    std::uint64_t seed = 1;
    bool help = false;
    bool version = false;
};

struct ParseResult {
    SimOptions options;
    std::string error; // empty when the command line was understood
};

ParseResult ParseOptions(const std::vector<std::string> &args);

// Every switch the command line takes, without its dashes: the --help text lists each one.
const std::vector<std::string> &SwitchNames();

// Whether the slave answers requests for this address (the broadcast address aside).
bool Serves(const SimOptions &options, std::uint8_t address);

// Parses one line of a fault script: the per-request switches, with or without their leading
// dashes ("silent", "--short 3", "ok"). Returns an error text, empty on success.
std::string ParseFaultLine(const std::string &line, Faults &faults);

} // namespace sim
