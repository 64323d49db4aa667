#pragma once
// What a UART set to one line's settings delivers from characters sent at another's: the sent
// frames become a waveform (idle high, a start bit, data bits LSB first, the parity bit, stop
// bits; frames separated by a silence), and the receiver samples it in the middle of each of
// its own bits from every falling edge it finds. A character with a bad stop bit (a framing
// error) or, with parity on, a bad parity bit is delivered as 0x00, as a POSIX port with parity
// checking and no marking hands it over; a line still low after a character is taken as the
// next start bit, as a 16550 does after a framing error. Used only in tests: a pseudo-terminal
// delivers the same bytes whatever its settings.

#include "platform/ports/line_settings.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace uart {

struct Waveform {
    std::vector<double> starts; // each level's start time, in seconds
    std::vector<bool> levels;   // the level from that time on
    double end = 0;

    void Add(bool level, double duration) {
        if (levels.empty() || levels.back() != level) {
            starts.push_back(end);
            levels.push_back(level);
        }
        end += duration;
    }
    bool At(double t) const {
        const auto it = std::upper_bound(starts.begin(), starts.end(), t);
        return it == starts.begin() ? true
                                    : levels[static_cast<std::size_t>(it - starts.begin()) - 1];
    }
    // The first moment from t on where the line is low; end when none.
    double NextLow(double t) const {
        if (!At(t))
            return t;
        const auto it = std::upper_bound(starts.begin(), starts.end(), t);
        for (auto i = static_cast<std::size_t>(it - starts.begin()); i < starts.size(); ++i)
            if (!levels[i])
                return starts[i];
        return end;
    }
};

inline bool ParityBit(std::uint8_t value, ParityCode parity) {
    const bool odd = std::popcount(value) % 2 == 1;
    return parity == ParityCode::Even ? odd : !odd;
}

inline Waveform Send(const std::vector<std::vector<std::uint8_t>> &frames, const LineSettings &at,
                     double silenceChars) {
    const double bit = 1.0 / at.baud;
    Waveform wave;
    wave.Add(true, bit * CharacterBits(at) * silenceChars);
    for (const auto &frame : frames) {
        for (const std::uint8_t value : frame) {
            wave.Add(false, bit);
            for (int i = 0; i < at.dataBits; ++i)
                wave.Add(((value >> i) & 1) != 0, bit);
            if (at.parity != ParityCode::None)
                wave.Add(ParityBit(value, at.parity), bit);
            wave.Add(true, bit * at.stopBits);
        }
        wave.Add(true, bit * CharacterBits(at) * silenceChars);
    }
    return wave;
}

inline std::vector<std::uint8_t> Receive(const Waveform &wave, const LineSettings &at) {
    const double bit = 1.0 / at.baud;
    std::vector<std::uint8_t> heard;
    const int bits = 1 + at.dataBits + (at.parity != ParityCode::None ? 1 : 0);
    double t = 0;
    for (;;) {
        const double start = wave.NextLow(t);
        if (start + (bits + 0.5) * bit > wave.end)
            break;
        std::uint8_t value = 0;
        for (int i = 0; i < at.dataBits; ++i)
            if (wave.At(start + (1 + i + 0.5) * bit))
                value = static_cast<std::uint8_t>(value | 1u << i);
        bool good = wave.At(start + (bits + 0.5) * bit); // the stop bit
        if (at.parity != ParityCode::None)
            good = good &&
                   wave.At(start + (1 + at.dataBits + 0.5) * bit) == ParityBit(value, at.parity);
        heard.push_back(good ? value : std::uint8_t{0});
        t = start + (bits + 0.5) * bit;
    }
    return heard;
}

// The frames sent at one setting as a receiver at another hands them over.
inline std::vector<std::uint8_t> Reframe(const std::vector<std::vector<std::uint8_t>> &frames,
                                         const LineSettings &sent, const LineSettings &heard) {
    return Receive(Send(frames, sent, 3.5), heard);
}

} // namespace uart
