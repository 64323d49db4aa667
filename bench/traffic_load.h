#pragma once
// Records as the recorder makes them during a repeat test of one register against a device that
// mostly answers: nine in ten accepted, the rest failures with a detail text. The command, port
// notes, request and an unchanged reply are shared with the record before, as the recorder's
// are.

#include "modbus/traffic/traffic_record.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class TrafficLoad {
public:
    TrafficRecord Next();
    // A read whose whole reply came with a bad CRC, its bytes and CRC different every time: no
    // two such records have a value in common but the command, the request and the notes,
    // which makes them the dearest records to keep.
    TrafficRecord NextBadCrc();

private:
    std::uint64_t n_ = 0;
    const QString command_ = QStringLiteral("Read Register (03)");
    const QString notes_ = QStringLiteral("USB (ftdi_sio), latency timer 16 ms, RS485 two-wire");
    const QByteArray request_ = QByteArray::fromHex("010300000001840A");
    const QByteArray reply_ = QByteArray::fromHex("0103021234B533");
};
