/*
 * Builds request bodies by appending their fields in line order, then closes them with a CRC. Each
 * builder starts from the same head of address, function and register and returns the frame
 * without its CRC. AppendCrc therefore comes last, and once: it covers whatever bytes the frame
 * holds at that moment.
 */
#include "modbus/frame/modbus_frame.h"

#include <array>

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// The reflected CRC-16/MODBUS (polynomial A001h) of every byte value, so a frame's CRC costs
// one look-up a byte instead of eight shifts.
constexpr std::array<std::uint16_t, 256> CrcTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned value = 0; value < table.size(); ++value) {
        auto crc = static_cast<std::uint16_t>(value);
        // One step per bit, lowest first: value 1 ends as C0C1h.
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1);
        table[value] = crc;
    }
    return table;
}();

} // namespace

std::string ByteToHex(std::uint8_t byte) {
    return {HexDigits[byte >> 4], HexDigits[byte & 0x0F]};
}

std::uint16_t ModbusCrc16(std::span<const std::uint8_t> bytes) {
    // The start value is also what an empty span returns, since no byte changes it.
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ CrcTable[(crc ^ byte) & 0xFF]);
    // For 01 03 00 00 00 01 the CRC is 0A84h and the result 840Ah, so AppendWord puts 84 and then
    // 0A on the line.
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

// The body is 11 bytes, 13 with its CRC, as RequestLength gives for two registers. value1 goes to
// reg, value2 to the register after it.
ModbusFrame BuildWriteTwoFrame(std::uint8_t address, std::uint16_t reg, std::uint16_t value1,
                               std::uint16_t value2) {
    ModbusFrame frame = Header(address, FunctionWriteMultiple, reg);
    frame.AppendWord(2); // quantity
    frame.Append(4);     // byte count
    frame.AppendWord(value1);
    frame.AppendWord(value2);
    return frame;
}
