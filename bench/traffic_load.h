#pragma once
// Records as the recorder makes them during a repeat test against a device that mostly
// answers: nine in ten accepted, the rest failures with a detail text. Every record gets bytes
// of its own (the engine copies what it sent and received), the command and port notes are
// shared texts, as the engine's are.

#include "traffic_record.h"

#include <QString>
#include <cstdint>

class TrafficLoad {
public:
    TrafficRecord Next();

private:
    std::uint64_t n_ = 0;
    const QString command_ = QStringLiteral("Read Register (03)");
    const QString notes_ = QStringLiteral("USB (ftdi_sio), latency timer 16 ms, RS485 two-wire");
};
