/*
 * Derives wire times from the bits each character occupies, for example 1 + 8 + 0 + 1 = 10 without
 * parity.
 */
#include "platform/ports/line_settings.h"

int CharacterBits(const LineSettings &line) {
    const int startBits = 1;
    const int parityBits = line.parity == ParityCode::None ? 0 : 1;
    return startBits + line.dataBits + parityBits + line.stopBits;
}

std::chrono::microseconds CharacterTime(const LineSettings &line) {
    return WireTime(1, line);
}

std::chrono::microseconds WireTime(std::size_t byteCount, const LineSettings &line) {
    if (line.baud <= 0)
        return std::chrono::microseconds::zero();
    const auto bits = static_cast<std::uint64_t>(byteCount) *
                      static_cast<std::uint64_t>(CharacterBits(line)) * 1'000'000u;
    const auto baud = static_cast<std::uint64_t>(line.baud);
    // Adding baud - 1 rounds up: one 10-bit character at 9600 baud takes 1041.67 microseconds and
    // gives 1042.
    return std::chrono::microseconds(static_cast<std::int64_t>((bits + baud - 1) / baud));
}
