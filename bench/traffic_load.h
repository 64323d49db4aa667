#pragma once
// Records as the recorder makes them during a repeat test of one register against a device that
// mostly answers: nine in ten accepted, the rest failures with a detail text. Every record gets
// bytes of its own, the command and port notes are shared texts, as the engine's are.

#include "traffic_record.h"
#include "traffic_store.h"

#include <QString>
#include <cstdint>

class TrafficLoad {
public:
    TrafficRecord Next();
    // A read whose whole reply came with a bad CRC, its bytes and CRC different every time: no
    // two such records have a value in common but the command and the notes, which makes them
    // the dearest records to keep.
    TrafficRecord NextBadCrc();
    // The next record into the store as the recorder puts it there: an accepted repeat of the
    // newest record's read in its compact form, anything else in full.
    void AppendNextTo(TrafficStore &store);

private:
    std::uint64_t n_ = 0;
    const QString command_ = QStringLiteral("Read Register (03)");
    const QString notes_ = QStringLiteral("USB (ftdi_sio), latency timer 16 ms, RS485 two-wire");
};
