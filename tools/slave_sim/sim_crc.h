#pragma once
// CRC-16/MODBUS, written out here on purpose rather than shared with the tester: a peer that
// computed its checksums with the tester's own code would hide the tester's mistakes.

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

// Reflected polynomial A001h, initial value FFFFh, no final XOR.
inline std::uint16_t Crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// The CRC goes on the line low byte first.
inline void AppendCrc(std::vector<std::uint8_t> &frame) {
    const std::uint16_t crc = Crc16(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

inline bool CrcMatches(std::span<const std::uint8_t> frame) {
    if (frame.size() < 4)
        return false;
    const std::uint16_t crc = Crc16(frame.first(frame.size() - 2));
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

} // namespace sim
