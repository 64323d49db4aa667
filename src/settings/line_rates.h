#pragma once
// The baud rates the Baud Rate Setting list offers, in its order: BaudIndex counts into them.

#include <array>
#include <cstdint>

inline constexpr std::array<std::int32_t, 8> BaudRates{1200,  2400,  4800,  9600,
                                                       19200, 38400, 57600, 115200};

// 0 for an index the list does not have.
constexpr std::int32_t BaudRateAt(int index) {
    return index >= 0 && index < static_cast<int>(BaudRates.size())
               ? BaudRates[static_cast<std::size_t>(index)]
               : 0;
}
