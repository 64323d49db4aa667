#pragma once
// The reception buffer: 1000 bytes at positions 1 to 1000, a count that is also the write
// position, and a data-arrived flag. When the count is 1000 the next byte goes to position 1.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

struct ReceiveBuffer {
    static constexpr std::int32_t Size = 1000;

    std::array<std::uint8_t, Size + 1> bytes{}; // index 0 unused: positions are 1..1000
    std::int32_t count = 0;
    bool dataArrived = false;
    // The highest position written since the last clearing: the bytes above it are still 0, so
    // clearing rewrites only the few a reply used, not all 1000.
    std::int32_t highestWritten = 0;

    // Byte k counted from 0 (position k + 1), as the reply checks name them.
    std::uint8_t Byte(std::int32_t k) const {
        return (k >= 0 && k < Size) ? bytes[static_cast<std::size_t>(k) + 1] : 0;
    }
    // The bytes gathered since the last clearing (or the last wrap), side by side.
    std::span<const std::uint8_t> Received() const {
        return std::span(bytes).subspan(1, static_cast<std::size_t>(count));
    }
    void Append(std::uint8_t byte) {
        count = count >= Size ? 1 : count + 1;
        bytes[static_cast<std::size_t>(count)] = byte;
        if (count > highestWritten)
            highestWritten = count;
    }
    // As Append byte by byte: a run that meets position 1000 goes on at position 1.
    void Append(std::span<const std::uint8_t> run) {
        while (!run.empty()) {
            if (count >= Size)
                count = 0;
            const auto taken = std::min(run.size(), static_cast<std::size_t>(Size - count));
            std::copy_n(run.begin(), taken, bytes.begin() + count + 1);
            count += static_cast<std::int32_t>(taken);
            highestWritten = std::max(highestWritten, count);
            run = run.subspan(taken);
        }
    }
    // Clears the data-arrived flag, sets the count to 0 and all 1000 bytes to 0.
    void Clear() {
        dataArrived = false;
        count = 0;
        std::fill_n(bytes.begin() + 1, highestWritten, std::uint8_t{0});
        highestWritten = 0;
    }
};
