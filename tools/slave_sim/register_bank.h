#pragma once
// The slave's 65536 holding registers and the ones it reports as illegal addresses.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace sim {

struct RegisterBank {
    static constexpr std::size_t Size = 65536;

    std::array<std::uint16_t, Size> values{};
    std::bitset<Size> illegal;

    // True when any register of first .. first + quantity - 1 is illegal or beyond 65535.
    bool RangeIllegal(std::uint32_t first, std::uint32_t quantity) const {
        if (first + quantity > Size)
            return true;
        for (std::uint32_t reg = first; reg < first + quantity; ++reg)
            if (illegal.test(reg))
                return true;
        return false;
    }
};

} // namespace sim
