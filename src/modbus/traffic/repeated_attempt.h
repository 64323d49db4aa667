#pragma once
// An accepted attempt of the same command as the newest record: the same name, slave, function,
// register, request and port notes (its origin). A steady repeated read, by far the commonest
// traffic, is nothing else. The store keeps such an attempt in this compact form and makes its
// full record when someone first reads it: two cache lines written with no shared text to count,
// where a full record writes four and shares five texts. Between two reads over a fast line the
// kernel and the slave leave little in the caches, and that difference is most of what recording
// costs there.

#include "traffic_record.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

// What consecutive records of one command have in common.
struct RecordOrigin {
    QString command;
    std::uint8_t slave = 0;
    std::uint8_t function = 0;
    std::uint16_t reg = 0;
    QByteArray request;
    QString notes;

    static RecordOrigin Of(const TrafficRecord &record) {
        return {record.command, record.slave,   record.function,
                record.reg,     record.request, record.notes};
    }
};

// The same, as references to the maker's own values: asking copies nothing.
struct RecordOriginRef {
    const QString &command;
    std::uint8_t slave = 0;
    std::uint8_t function = 0;
    std::uint16_t reg = 0;
    const QByteArray &request;
    const QString &notes;
};

// Equal fields. Texts are mostly shared with the kept ones already, and then equal unread.
bool SameOrigin(const RecordOrigin &kept, const RecordOriginRef &origin);

struct alignas(64) RepeatedAttempt {
    // Enough for a read of several registers with the echo of its request before the reply; a
    // longer exchange makes a full record.
    static constexpr std::size_t MostReceived = 40;

    std::int64_t wallClockMs = 0;
    std::int64_t monotonicUs = 0;
    AttemptTiming timing;
    std::optional<LineErrorCounts> lineErrors;
    std::uint16_t attempt = 0;
    std::uint8_t receivedLength = 0;
    std::array<std::uint8_t, MostReceived> received;

    // False, and nothing kept, where the bytes do not fit.
    bool SetReceived(std::span<const std::uint8_t> bytes);
};
static_assert(sizeof(RepeatedAttempt) == 128, "two cache lines");

// The full record of `repeated`, accepted, with the origin's values; its received bytes are
// shared with `previous` (the record before it, if any) where equal.
TrafficRecord RepeatedRecord(const RecordOrigin &origin, const RepeatedAttempt &repeated,
                             const TrafficRecord *previous);
