#pragma once
// What modbus-rtu-cli prints, as pure functions of the traffic records: one line of text or one
// JSON object per attempt, and the summary of a run. The JSON keys are an interface that
// scripts depend on; they are never renamed.

#include "modbus/traffic/traffic_record.h"
#include "modbus/traffic/traffic_statistics.h"

#include <QJsonObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// One attempt as the command line reports it.
struct CliAttempt {
    const TrafficRecord *record = nullptr;
    QString command;                    // "read", "write", ..., "scan"
    std::optional<std::uint16_t> value; // a read's value, when the attempt was accepted
    bool echoSuppression = false;       // the reply follows the request's echo
    int repetition = 0;                 // of --count, from 1; 0: not said
    QString portGiven{}; // a device path or tcp://HOST:PORT given instead of COMn; empty for COMn
};

// The exception code of an exception reply, as received (after the echo on a line that
// echoes); none when the record holds no exception reply.
std::optional<std::uint8_t> ExceptionCodeOf(const TrafficRecord &record, bool echoSuppression);

// "01 03 00 00 00 01 84 0A".
QString HexOf(const QByteArray &bytes);
// ISO 8601 in UTC to the millisecond: "2026-03-01T12:34:56.789Z".
QString IsoTime(std::int64_t wallClockMs);

QString AttemptText(const CliAttempt &attempt);
QJsonObject AttemptJson(const CliAttempt &attempt);

// The figures of a run: attempts and transactions, and whether Ctrl+C cut it short.
struct CliRunFigures {
    TrafficSummary summary;
    int transactions = 0;
    int failedTransactions = 0;
    bool interrupted = false;
    int outages = 0;             // times the port went offline during the run
    int offlineRepetitions = 0;  // repetitions that found it offline and could not reopen it
    int stoppedTransactions = 0; // cut short by Ctrl+C: counted neither done nor failed
};

// Several lines, each ending in a newline.
QString SummaryText(const CliRunFigures &figures);
QJsonObject SummaryJson(const CliRunFigures &figures);

// An outage of the port in the JSON stream: a line as it begins (the repetition that found the
// port offline) and one as it ends, so a reader of the stream sees why repetitions are missing.
// {"outage":{"state":"began","time":...,"port":...,"repetition":14}}
QJsonObject OutageBeganJson(const QString &port, std::int64_t repetition,
                            std::int64_t wallClockMs = -1);
struct OutageEnd {
    std::chrono::milliseconds lasted{0};
    int tries = 0;              // tries to reopen the port, the last one good
    int repetitionsWithout = 0; // repetitions that found it offline, without an attempt
};
// {"outage":{"state":"ended","time":...,"port":...,"lasted_ms":...,"tries":...,
// "repetitions_without_attempt":...}}
QJsonObject OutageEndedJson(const QString &port, const OutageEnd &end,
                            std::int64_t wallClockMs = -1);

QString FoundText(const std::vector<std::uint8_t> &found);
// echoHeard: some address gave back only the echo of its request ("echo_heard": true).
QJsonObject FoundJson(const std::vector<std::uint8_t> &found, bool echoHeard = false);

// One JSON Lines line: compact, with its newline.
QByteArray JsonLine(const QJsonObject &object);
