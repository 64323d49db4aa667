#pragma once
// The one table of the numeric settings a user types: each field's range, the value a store
// without it starts from, and what the window takes when the field holds no number in range.

#include <cstdint>

struct FieldRange {
    std::int32_t low;
    std::int32_t high;
    std::int32_t defaultValue; // a store without the value, or one out of range on loading
    std::int32_t fallback;     // the window's field holds no integer within the range

    constexpr bool Contains(std::int32_t value) const { return value >= low && value <= high; }
    constexpr std::int32_t OrFallback(std::int32_t value) const {
        return Contains(value) ? value : fallback;
    }
};

// The slave address: 0 is the broadcast, which no slave answers; 255 is reserved.
inline constexpr FieldRange SlaveAddressRange{1, 254, 1, 1};
// ms to wait for a reply.
inline constexpr FieldRange ResponseDelayRange{5, 2000, 10, 10};
// ms between the command and its request; the window takes 10 for text that is no number in
// range, as it does for the response delay, though a new store starts from 0.
inline constexpr FieldRange TransmissionDelayRange{0, 100, 0, 10};
