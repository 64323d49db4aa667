#pragma once
// Frames for the monitor's tables, written as hex with the CRC worked out.

#include "modbus/frame/modbus_frame.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <span>
#include <vector>

inline std::vector<std::uint8_t> Hex(const QString &text) {
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    return {bytes.begin(), bytes.end()};
}

// The frame's body with its CRC, low byte first.
inline QByteArray Rtu(const QString &body) {
    std::vector<std::uint8_t> bytes = Hex(body);
    const std::uint16_t crc = ModbusCrc16(bytes);
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return {reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

inline std::span<const std::uint8_t> AsSpan(const QByteArray &bytes) {
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}
