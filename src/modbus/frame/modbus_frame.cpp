#include "modbus_frame.h"

std::string ByteToHex(std::uint8_t byte) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    return {Digits[byte >> 4], Digits[byte & 0x0F]};
}

std::string BytesToHex(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::uint8_t byte : bytes) {
        text += ByteToHex(byte);
        text += ' ';
    }
    return text;
}

std::uint16_t ModbusCrc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = (crc & 1) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (carry)
                crc ^= 0xA001;
        }
    }
    return static_cast<std::uint16_t>((crc << 8) | (crc >> 8));
}

void AppendCrc(ModbusFrame &frame) {
    const std::uint16_t swapped = ModbusCrc16(frame.Bytes());
    frame.AppendWord(swapped); // high byte of the swapped value = CRC low byte, first on the line
}

namespace {
ModbusFrame Header(std::uint8_t address, std::uint8_t function, std::uint16_t reg) {
    ModbusFrame frame;
    frame.Append(address);
    frame.Append(function);
    frame.AppendWord(reg);
    return frame;
}
} // namespace

ModbusFrame BuildReadFrame(std::uint8_t address, std::uint16_t reg) {
    ModbusFrame frame = Header(address, FunctionReadHolding, reg);
    frame.AppendWord(1); // quantity
    return frame;
}

ModbusFrame BuildWriteFrame(std::uint8_t address, std::uint16_t reg, std::uint16_t value) {
    ModbusFrame frame = Header(address, FunctionWriteSingle, reg);
    frame.AppendWord(value);
    return frame;
}

ModbusFrame BuildWriteMultiFrame(std::uint8_t address, std::uint16_t reg, std::uint16_t value) {
    ModbusFrame frame = Header(address, FunctionWriteMultiple, reg);
    frame.AppendWord(1); // quantity
    frame.Append(2);     // byte count
    frame.AppendWord(value);
    return frame;
}

ModbusFrame BuildWriteTwoFrame(std::uint8_t address, std::uint16_t reg, std::uint16_t value1,
                               std::uint16_t value2) {
    ModbusFrame frame = Header(address, FunctionWriteMultiple, reg);
    frame.AppendWord(2); // quantity
    frame.Append(4);     // byte count
    frame.AppendWord(value1);
    frame.AppendWord(value2);
    return frame;
}
