/*
 * Builds the JSON objects for one monitor record and for the census, each wrapped under a single
 * key, "frame" or "census", that tells the two apart in a mixed stream. The helpers at the top
 * turn times, bytes and per-slave figures into JSON values. A figure that is not known is handled
 * in two ways: a record leaves its key out, while the census keeps the key and gives null. Nothing
 * is stored; both functions only read what they are given.
 */
#include "modbus/monitor/monitor_json.h"

#include <QJsonArray>
#include <cmath>

namespace {

// Dividing as a double keeps the microseconds: 1146 becomes 1.146.
double Millis(MonitorMicros time) {
    return static_cast<double>(time.count()) / 1000.0;
}

// Two digits per byte with a space between, as in "01 03 0A"; no bytes give an empty string.
QString Hex(const std::vector<std::uint8_t> &bytes) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes.data()),
                                          static_cast<qsizetype>(bytes.size()))
                                   .toHex(' ')
                                   .toUpper());
}

QJsonValue Times(const TimeHistogram &times) {
    const std::optional<TimeFigures> figures = times.Figures();
    // Without figures the whole value is null rather than an object of zeros, which would read as
    // replies in no time.
    if (!figures)
        return QJsonValue();
    return QJsonObject{{QStringLiteral("count"), static_cast<qint64>(figures->count)},
                       {QStringLiteral("min"), Millis(figures->min)},
                       {QStringLiteral("median"), Millis(figures->median)},
                       {QStringLiteral("p95"), Millis(figures->p95)},
                       {QStringLiteral("max"), Millis(figures->max)}};
}

// The count is written even where there is no bound; only the bound turns null.
QJsonObject Unmeasured(const BoundedTimes &times) {
    const std::optional<MonitorMicros> atMost = times.AtMost();
    return {{QStringLiteral("count"), static_cast<qint64>(times.Count())},
            {QStringLiteral("at_most_ms"), atMost ? QJsonValue(Millis(*atMost)) : QJsonValue()}};
}

QJsonObject SlaveJson(std::uint8_t address, const SlaveCensus &slave) {
    QJsonObject exceptions;
    // JSON keys are text, so exception code 2 appears under "2", and the object is ordered by that
    // text, with "10" ahead of "2".
    for (const auto &[code, count] : slave.exceptions)
        exceptions.insert(QString::number(code), static_cast<qint64>(count));
    QJsonArray functions;
    // The byte widens to an integer here, so each function code is written as a decimal number:
    // 10h appears as 16.
    for (std::uint8_t function : slave.functions)
        functions.append(function);
    QJsonArray registers;
    for (std::uint16_t reg : slave.registers)
        registers.append(reg);
    return {{QStringLiteral("slave"), address},
            {QStringLiteral("requests"), static_cast<qint64>(slave.requests)},
            {QStringLiteral("replies"), static_cast<qint64>(slave.replies)},
            {QStringLiteral("no_replies"), static_cast<qint64>(slave.noReplies)},
            {QStringLiteral("unanswered_at_stop"), static_cast<qint64>(slave.stopped)},
            {QStringLiteral("exceptions"), exceptions},
            {QStringLiteral("crc_errors"), static_cast<qint64>(slave.crcErrors)},
            {QStringLiteral("short_replies"), static_cast<qint64>(slave.shortReplies)},
            {QStringLiteral("wrong_fields"), static_cast<qint64>(slave.wrongFields)},
            {QStringLiteral("reply_ms"), Times(slave.replyTimes)},
            {QStringLiteral("reply_unmeasured"), Unmeasured(slave.unmeasuredTimes)},
            {QStringLiteral("reply_in_doubt"), static_cast<qint64>(slave.timesInDoubt)},
            {QStringLiteral("functions"), functions},
            {QStringLiteral("registers"), registers}};
}

} // namespace

// The switch has no default, so a compiler can warn when a kind is added without a name. Noise
// leaves the switch and shares the last return, which also covers a value outside the enumeration.
const char *FoundKindId(FoundKind kind) {
    switch (kind) {
    case FoundKind::Frame:
        return "frame";
    case FoundKind::BadCrc:
        return "bad-crc";
    case FoundKind::Short:
        return "short";
    case FoundKind::Noise:
        break;
    }
    return "noise";
}

QJsonObject MonitorRecordJson(const MonitorRecord &record) {
    // A string_view need not end in a null character, so its length is passed along when the text
    // is converted below.
    const std::string_view cause = CauseId(record.cause);
    QJsonObject object{
        {QStringLiteral("seq"), static_cast<qint64>(record.sequence)},
        {QStringLiteral("start_ms"), Millis(record.frame.start)},
        {QStringLiteral("end_ms"), Millis(record.frame.end)},
        {QStringLiteral("uncertainty_ms"), Millis(record.frame.uncertainty)},
        {QStringLiteral("kind"), QLatin1String(FoundKindId(record.frame.kind))},
        {QStringLiteral("role"), QLatin1String(RoleId(record.role))},
        {QStringLiteral("cause"),
         QString::fromLatin1(cause.data(), static_cast<qsizetype>(cause.size()))},
        {QStringLiteral("hex"), Hex(record.frame.bytes)},
    };
    // The role decides here, not the frame's kind: a noise record gets its byte count and no slave
    // or function, every other role gets both.
    if (record.role == FrameRole::Noise) {
        object.insert(QStringLiteral("count"), static_cast<qint64>(record.frame.bytes.size()));
    } else {
        object.insert(QStringLiteral("slave"), record.address);
        object.insert(QStringLiteral("function"), record.function);
    }
    // From here on a key is written only where the record holds the value, so a reader must take a
    // missing key as not known, not as zero.
    if (record.exceptionCode)
        object.insert(QStringLiteral("exception"), *record.exceptionCode);
    if (record.pairedWith)
        object.insert(QStringLiteral("paired"), static_cast<qint64>(*record.pairedWith));
    // Written only when true; a missing key means the pairing is not in doubt.
    if (record.pairingInDoubt)
        object.insert(QStringLiteral("pairing_in_doubt"), true);
    if (record.replyTime)
        object.insert(QStringLiteral("reply_ms"), Millis(*record.replyTime));
    if (record.replyTimeUncertainty)
        object.insert(QStringLiteral("reply_uncertainty_ms"), Millis(*record.replyTimeUncertainty));
    if (record.replyTimeAtMost)
        object.insert(QStringLiteral("reply_at_most_ms"), Millis(*record.replyTimeAtMost));
    // Rounded to two decimals: 3.4567 characters become 345.67, then 346, then 3.46.
    if (record.gapChars)
        object.insert(QStringLiteral("gap_chars"), std::round(*record.gapChars * 100) / 100);
    // short_gap goes with the bound and is written as true or false beside it. Without a bound the
    // key is missing, which says nothing about the gap.
    if (record.gapAtMostChars) {
        object.insert(QStringLiteral("gap_at_most_chars"),
                      std::round(*record.gapAtMostChars * 100) / 100);
        object.insert(QStringLiteral("short_gap"), record.shortGap);
    }
    return {{QStringLiteral("frame"), object}};
}

QJsonObject CensusJson(const BusCensus &census, bool interrupted) {
    // Each entry carries its own address, so a reader should find a slave by that and not by its
    // place in the array.
    QJsonArray slaves;
    for (const auto &[address, slave] : census.Slaves())
        slaves.append(SlaveJson(address, slave));
    const MasterCensus &master = census.Master();
    // The smallest gap is null where the census has none, since a zero would read as frames with
    // no silence between them.
    const QJsonObject masterJson{
        {QStringLiteral("requests"), static_cast<qint64>(master.requests)},
        {QStringLiteral("gaps_measured"), static_cast<qint64>(master.gapsMeasured)},
        {QStringLiteral("short_gaps"), static_cast<qint64>(master.shortGaps)},
        {QStringLiteral("min_gap_chars"),
         master.minGapChars ? QJsonValue(std::round(*master.minGapChars * 100) / 100)
                            : QJsonValue()}};
    // The interrupted flag comes straight from the caller; the census itself does not know how
    // listening ended.
    const QJsonObject inner{
        {QStringLiteral("records"), static_cast<qint64>(census.Records())},
        {QStringLiteral("orphans"), static_cast<qint64>(census.Orphans())},
        {QStringLiteral("noise_records"), static_cast<qint64>(census.NoiseRecords())},
        {QStringLiteral("noise_bytes"), static_cast<qint64>(census.NoiseBytes())},
        {QStringLiteral("master"), masterJson},
        {QStringLiteral("slaves"), slaves},
        {QStringLiteral("interrupted"), interrupted}};
    return {{QStringLiteral("census"), inner}};
}
