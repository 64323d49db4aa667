#pragma once
// Request frames of the MODBUS RTU master: layout, CRC-16/MODBUS and the hex display form.
// Plain value code: no I/O, no Qt objects.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Function codes. A reply carries its request's code; an exception reply sets bit 7.
inline constexpr std::uint8_t FunctionReadHolding = 0x03;
inline constexpr std::uint8_t FunctionWriteSingle = 0x06;
inline constexpr std::uint8_t FunctionWriteMultiple = 0x10;
inline constexpr std::uint8_t ExceptionFlag = 0x80;

// A request frame: at most 40 bytes, built by appending. Bytes past the 40th are dropped.
class ModbusFrame {
public:
    static constexpr std::size_t Capacity = 40;

    void Append(std::uint8_t byte) {
        if (length_ < Capacity)
            bytes_[length_++] = byte;
    }
    void AppendWord(std::uint16_t word) { // high byte first on the line
        Append(static_cast<std::uint8_t>(word >> 8));
        Append(static_cast<std::uint8_t>(word & 0xFF));
    }
    std::size_t Length() const { return length_; }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
    std::span<const std::uint8_t> Bytes() const { return {bytes_.data(), length_}; }

private:
    std::array<std::uint8_t, Capacity> bytes_{};
    std::size_t length_ = 0;
};

// Two upper-case hex digits.
std::string ByteToHex(std::uint8_t byte);

// CRC-16/MODBUS with its two bytes swapped: the high byte of the result is the CRC's low
// byte, which goes first on the line.
std::uint16_t ModbusCrc16(std::span<const std::uint8_t> bytes);
void AppendCrc(ModbusFrame &frame);

// Request bodies, everything in front of the CRC.
ModbusFrame BuildReadFrame(std::uint8_t address, std::uint16_t reg);
ModbusFrame BuildWriteFrame(std::uint8_t address, std::uint16_t reg, std::uint16_t value);
ModbusFrame BuildWriteMultiFrame(std::uint8_t address, std::uint16_t reg, std::uint16_t value);
ModbusFrame BuildWriteTwoFrame(std::uint8_t address, std::uint16_t reg, std::uint16_t value1,
                               std::uint16_t value2);
