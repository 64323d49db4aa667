#pragma once
// The line settings of a serial port and the time a character and a frame take on the wire at
// them. Asynchronous framing: every character is a start bit, its data bits, a parity bit when
// parity is on, and its stop bits, all at the baud rate.

#include <chrono>
#include <cstddef>
#include <cstdint>

enum class ParityCode : std::uint8_t { None = 0, Odd = 1, Even = 2 };

struct LineSettings {
    std::int32_t baud = 9600;
    ParityCode parity = ParityCode::None;
    int dataBits = 8;
    int stopBits = 1;

    friend bool operator==(const LineSettings &, const LineSettings &) = default;
};

// Bits on the wire per character.
int CharacterBits(const LineSettings &line);

// The time one character takes on the wire, rounded up to the microsecond; zero without a
// baud rate above 0 (nothing can be timed then).
std::chrono::microseconds CharacterTime(const LineSettings &line);

// The time byteCount characters sent back to back take on the wire, rounded up to the
// microsecond as a whole (not per character, which would add up a rounding per byte).
std::chrono::microseconds WireTime(std::size_t byteCount, const LineSettings &line);
