/*
 * Builds a fixed list of twelve records, one for each awkward detail text, and derives the other
 * fields from the record's index by plain arithmetic. Optional fields are filled in some records
 * and left empty in others, so a writer meets both cases. Nothing comes from a clock or a random
 * source, so separate programs that call it work on equal records.
 */
#pragma once
// Records whose texts test the CSV rules: separators, quotes, line breaks, formula starts and
// non-ASCII text, shared by the C++ test and the writer the Python reader checks.

#include "modbus/traffic/traffic_record.h"

#include <QStringList>
#include <vector>

inline std::vector<TrafficRecord> TrickyRecords() {
    std::vector<TrafficRecord> records;
    const QStringList details{
        QStringLiteral("3 of 7 bytes"),
        QStringLiteral("got 4A33, expected B533"),
        QStringLiteral("say \"hello\""),
        QStringLiteral("line one\r\nline two"),
        QStringLiteral("=HYPERLINK(\"http://x\")"),
        QStringLiteral("+1+2"),
        QStringLiteral("-2+3"),
        QStringLiteral("@SUM(A1)"),
        QStringLiteral("\tTAB"),
        QStringLiteral("Größe – µs"),
        QStringLiteral("-8.089"),
        QString(),
    };
    int n = 0;
    for (const QString &detail : details) {
        TrafficRecord r;
        r.wallClockMs = 1'700'000'000'000 + n;
        r.monotonicUs = 5'000'000 + 1000 * n;
        // Even records start with "=" and hold a comma, so the command column needs the text rules
        // as well as the detail column.
        r.command = n % 2 ? QStringLiteral("Read Register (03)") : QStringLiteral("=cmd,1");
        r.attempt = static_cast<std::uint16_t>(n + 1);
        r.slave = 1;
        r.comNumber = static_cast<std::uint16_t>(1 + n % 8);
        r.function = 0x03;
        r.reg = static_cast<std::uint16_t>(n * 100);
        r.request = QByteArray::fromHex("010300000001840A");
        // Records 0, 3, 6 and 9 have no reply, and the block below then leaves their reply fields
        // unset.
        r.received = n % 3 ? QByteArray::fromHex("0103021234B533") : QByteArray();
        r.handedToDriver = TrafficMicros(15);
        if (n % 2)
            r.lastByteLeft = TrafficMicros(8400);
        if (!r.received.isEmpty()) {
            r.firstReplyByte = TrafficMicros(20000 + n);
            r.lastReplyByte = TrafficMicros(27000 + n);
            r.longestGap = TrafficMicros(1100);
            r.replyTime = TrafficMicros(11600 + n);
            // Odd records also have lastByteLeft, and their figures agree: 20000 + n less 8400
            // gives 11600 + n.
            r.replyTimeSource = n % 2 ? ReplyTimeSource::Drained : ReplyTimeSource::Computed;
        }
        // Has to follow the reply block, which fills record 7 too and would overwrite the negative
        // time.
        if (n == 7)
            r.replyTime = TrafficMicros(-8089); // as an older recorder could give: a number
                                                // all the same, never guarded as text
        if (n % 4 == 0)
            r.lineErrors = LineErrorCounts{std::uint32_t(n), 1, 0, 2};
        r.cause = static_cast<TrafficCause>(n % TrafficCauseCount);
        r.detail = detail;
        r.notes = QStringLiteral("USB, latency timer 16 ms, RS485 two-wire");
        records.push_back(r);
        ++n;
    }
    return records;
}
