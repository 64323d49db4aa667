#pragma once
// What the simulated slave does to one reply. Every member is a deliberate misbehaviour, so the
// tester's reply checks can be driven down each of their paths; the default is a correct reply.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace sim {

struct Faults {
    bool silent = false;                       // no reply at all
    bool wrongAddress = false;                 // slave address plus 1
    bool wrongFunction = false;                // function code plus 1
    bool wrongCount = false;                   // 03h replies: byte count plus 1
    bool wrongRegister = false;                // 06h and 10h replies: register number plus 1
    bool badCrc = false;                       // CRC low byte inverted
    std::optional<std::size_t> shortLength;    // only the first K bytes of the reply
    std::size_t extraBytes = 0;                // N bytes 55h after the reply
    std::optional<std::uint8_t> exceptionCode; // exception reply with this code instead
    std::chrono::milliseconds delay{0};        // pause between request and reply
    int chunks = 1;                            // the reply written in this many pieces
    bool hangUp = false;                       // TCP: half the reply, then the connection ends
    // Noise on the line: this many bytes of it, in front of the reply (alone when silent), or
    // noiseAfter later than the reply, between commands, where a master sees it unasked.
    std::size_t noiseBytes = 0;
    std::optional<std::chrono::milliseconds> noiseAfter;
};

} // namespace sim
