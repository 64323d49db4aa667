/*
 * Turns attempts, run figures, outages and found addresses into the text and JSON that a run
 * reports. Attempts, summaries and found addresses have both forms, drawn from the same data,
 * while outages have only JSON. The causes and reply times pass through the shared helpers at the
 * top, so both forms name and scale them alike. SummaryText and FoundText end their own lines,
 * AttemptText does not, and a JSON object becomes a line through JsonLine. Nothing here prints or
 * keeps state between calls.
 */
#include "app/cli/cli_report.h"

#include "modbus/traffic/traffic_cause.h"
#include "modbus/traffic/traffic_details.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <array>
#include <cmath>

namespace {

// The context must stay the same as in the direct translate calls for plurals further down, or the
// texts would be looked up under two contexts.
QString Tr(const char *text) {
    return QCoreApplication::translate("CliReport", text);
}

// Milliseconds to the microsecond, as a JSON number keeps them.
double Millis(TrafficMicros time) {
    // Dividing as double keeps the fraction: 1234 gives 1.234, where an integer division would
    // give 1.
    return static_cast<double>(time.count()) / 1000.0;
}

// Three decimals are printed even when they are zeros, so 12 microseconds read "0.012 ms" and 5000
// read "5.000 ms".
QString MillisText(TrafficMicros time) {
    return QStringLiteral("%1 ms").arg(Millis(time), 0, 'f', 3);
}

// The length is passed along because a string_view need not end in a null character.
QString CauseText(TrafficCause cause) {
    const std::string_view id = CauseId(cause);
    return QString::fromLatin1(id.data(), static_cast<qsizetype>(id.size()));
}

// A missing time becomes null and not 0, which would read as an instant reply.
QJsonValue ReplyMillis(const TrafficRecord &record) {
    return record.replyTime ? QJsonValue(Millis(*record.replyTime)) : QJsonValue(QJsonValue::Null);
}

// Walks the causes by casting an index, which relies on the enum's values running from 0 to
// TrafficCauseCount - 1 without a gap. Causes that did not occur are left out, and "none" stands
// in for an empty list.
QString FailuresText(const TrafficSummary &summary) {
    QStringList parts;
    for (int i = 0; i < TrafficCauseCount; ++i) {
        const auto cause = static_cast<TrafficCause>(i);
        if (IsFailure(cause) && summary.Count(cause) > 0)
            parts << QStringLiteral("%1 %2").arg(CauseText(cause)).arg(summary.Count(cause));
    }
    return parts.isEmpty() ? Tr("none") : parts.join(QStringLiteral(", "));
}

// Makes the same selection as FailuresText, so both outputs list the same causes. Without failures
// the object is empty, where the text says "none".
QJsonObject FailuresJson(const TrafficSummary &summary) {
    QJsonObject failures;
    for (int i = 0; i < TrafficCauseCount; ++i) {
        const auto cause = static_cast<TrafficCause>(i);
        if (IsFailure(cause) && summary.Count(cause) > 0)
            failures.insert(CauseText(cause), static_cast<qint64>(summary.Count(cause)));
    }
    return failures;
}

// Records that are no attempt of the drive's and no trouble on the line: a stop, and bytes that
// waited before the run began.
constexpr std::array<TrafficCause, 2> NotCounted{TrafficCause::Stopped, TrafficCause::BeforeRun};

// Gives an empty string when neither cause occurred, which SummaryText takes as the sign to leave
// the line out.
QString NotCountedText(const TrafficSummary &summary) {
    QStringList parts;
    for (const TrafficCause cause : NotCounted)
        if (summary.Count(cause) > 0)
            parts << QStringLiteral("%1 %2").arg(CauseText(cause)).arg(summary.Count(cause));
    return parts.join(QStringLiteral(", "));
}

// The object is written even when empty, unlike the line in the text.
QJsonObject NotCountedJson(const TrafficSummary &summary) {
    QJsonObject counts;
    for (const TrafficCause cause : NotCounted)
        if (summary.Count(cause) > 0)
            counts.insert(CauseText(cause), static_cast<qint64>(summary.Count(cause)));
    return counts;
}

// Below this many reply times the suggestion says how many it rests on.
constexpr std::size_t FewReplyTimes = 30;

// Without any reply times the whole value is null, so no zeros can pass for measured times.
QJsonValue ReplyTimesJson(const std::optional<ReplyTimeFigures> &times) {
    if (!times)
        return QJsonValue(QJsonValue::Null);
    return QJsonObject{{QStringLiteral("count"), static_cast<qint64>(times->count)},
                       {QStringLiteral("min"), Millis(times->min)},
                       {QStringLiteral("median"), Millis(times->median)},
                       {QStringLiteral("p95"), Millis(times->p95)},
                       {QStringLiteral("max"), Millis(times->max)}};
}

// An empty list gives an empty array, not null.
QJsonArray AddressesJson(const std::vector<std::uint8_t> &found) {
    QJsonArray addresses;
    for (const std::uint8_t address : found)
        addresses.append(static_cast<int>(address));
    return addresses;
}

} // namespace

// Reads the code from the raw bytes, past the tester's own echo. With the request 01 03 00 00 00
// 01 84 0A and the same eight bytes received ahead of 01 83 02 C0 F1, the echo is cut, 0x83 has
// its top bit set and the result is 2. If the echo stayed, the request's own 03 would be tested
// and the exception missed.
std::optional<std::uint8_t> ExceptionCodeOf(const TrafficRecord &record, bool echoSuppression) {
    QByteArray reply = record.received;
    // Only a complete echo at the very start is cut; a partial or altered one stays and is
    // examined as the reply.
    if (echoSuppression && reply.startsWith(record.request))
        reply = reply.mid(record.request.size());
    // Address, function with its top bit set, code: the exception reply's first three bytes.
    if (reply.size() < 3 || (static_cast<std::uint8_t>(reply[1]) & 0x80) == 0)
        return std::nullopt;
    return static_cast<std::uint8_t>(reply[2]);
}

// An empty array gives an empty string; AttemptText puts "-" in its place for received bytes.
QString HexOf(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The Z in the pattern is plain text, so the time must be converted as UTC; a local time would
// carry a false mark.
QString IsoTime(std::int64_t wallClockMs) {
    return QDateTime::fromMSecsSinceEpoch(wallClockMs, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// "read #17" for the first attempt of the 17th repetition, "read #17 attempt 2" for a silent
// retry of it; bytes nobody asked for belong to no repetition.
QString AttemptName(const CliAttempt &attempt) {
    // The record must be set: it is followed without a test here, in AttemptText and in
    // AttemptJson.
    const TrafficRecord &record = *attempt.record;
    if (record.attempt == 0)
        return QStringLiteral("-");
    // Where no repetition is given, the attempt's number takes its place after the # and no
    // attempt suffix follows.
    QString name = QStringLiteral("%1 #%2")
                       .arg(attempt.command)
                       .arg(attempt.repetition > 0 ? attempt.repetition : record.attempt);
    if (attempt.repetition > 0 && record.attempt > 1)
        name += Tr(" attempt %1").arg(record.attempt);
    return name;
}

// Two spaces part the fields because the fields hold single spaces themselves, as in "tx 01 03".
// Missing bytes or a missing reply time keep their place as "-", while the value, being last, is
// simply left off.
QString AttemptText(const CliAttempt &attempt) {
    const TrafficRecord &record = *attempt.record;
    QStringList fields{IsoTime(record.wallClockMs),
                       AttemptName(attempt),
                       Tr("slave %1").arg(record.slave),
                       QStringLiteral("tx %1").arg(HexOf(record.request)),
                       QStringLiteral("rx %1").arg(record.received.isEmpty()
                                                       ? QStringLiteral("-")
                                                       : HexOf(record.received)),
                       record.replyTime ? MillisText(*record.replyTime) : QStringLiteral("-")};
    fields << traffic_details::CauseWithDetail(CauseText(record.cause), record.detail.ToString());
    if (attempt.value)
        fields << Tr("value %1").arg(*attempt.value);
    return fields.join(QStringLiteral("  "));
}

// A missing reply time is written as null, but "value", "repetition" and "exception" exist only
// where they apply, so a reader has to test for those keys.
QJsonObject AttemptJson(const CliAttempt &attempt) {
    const TrafficRecord &record = *attempt.record;
    // QJsonObject keeps its keys sorted, so the order here does not set the order in the output.
    // The port appears as it was given, or else under a name made from comNumber.
    QJsonObject object{{QStringLiteral("time"), IsoTime(record.wallClockMs)},
                       {QStringLiteral("command"), attempt.command},
                       {QStringLiteral("attempt"), record.attempt},
                       {QStringLiteral("slave"), record.slave},
                       {QStringLiteral("port"), attempt.portGiven.isEmpty()
                                                    ? traffic_details::PortName(record.comNumber)
                                                    : attempt.portGiven},
                       {QStringLiteral("request"), HexOf(record.request)},
                       {QStringLiteral("reply"), HexOf(record.received)},
                       {QStringLiteral("cause"), CauseText(record.cause)},
                       {QStringLiteral("detail"), record.detail.ToString()},
                       {QStringLiteral("reply_ms"), ReplyMillis(record)},
                       {QStringLiteral("reply_time_from"),
                        traffic_details::ReplyTimeSourceId(record.replyTimeSource)}};
    if (attempt.value)
        object.insert(QStringLiteral("value"), *attempt.value);
    // The second test keeps bytes nobody asked for, marked by attempt 0, out of a repetition even
    // where one is set.
    if (attempt.repetition > 0 && record.attempt > 0)
        object.insert(QStringLiteral("repetition"), attempt.repetition);
    if (record.cause == TrafficCause::Exception) {
        // Where the bytes hold no exception code, the code is null and the name empty, so the
        // object keeps its shape.
        const auto code = ExceptionCodeOf(record, attempt.echoSuppression);
        object.insert(
            QStringLiteral("exception"),
            QJsonObject{{QStringLiteral("code"), code ? QJsonValue(*code) : QJsonValue()},
                        {QStringLiteral("name"), code ? ExceptionName(*code) : QString()}});
    }
    return object;
}

// Builds the text line by line, each with its own line break. The failures and reply time lines
// appear in every summary; those on uncounted records, outages, bounded times and doubtful replies
// appear only when there is something to tell.
QString SummaryText(const CliRunFigures &figures) {
    const TrafficSummary &summary = figures.summary;
    QString text = Tr("summary: %1 attempts, %2 accepted (%3 %), %4 transactions, %5 failed%6\n")
                       .arg(summary.attempts)
                       .arg(summary.accepted)
                       .arg(summary.AcceptedPercent(), 0, 'f', 1)
                       .arg(figures.transactions)
                       .arg(figures.failedTransactions)
                       .arg(figures.interrupted ? Tr(", interrupted") : QString());
    text += Tr("failures: %1\n").arg(FailuresText(summary));
    if (const QString apart = NotCountedText(summary); !apart.isEmpty())
        text += Tr("not counted: %1\n").arg(apart);
    if (figures.outages > 0)
        text += Tr("port offline: %1 time(s), %2 repetition(s) found it so\n")
                    .arg(figures.outages)
                    .arg(figures.offlineRepetitions);
    if (const auto &times = summary.replyTimes) {
        text += Tr("reply time: min %1, median %2, p95 %3, max %4 (%5 replies)\n")
                    .arg(MillisText(times->min), MillisText(times->median), MillisText(times->p95),
                         MillisText(times->max))
                    .arg(times->count);
        // Stays empty from 30 replies on; 29 still get the note. The count picks the plural form,
        // which Tr has no parameter for.
        QString restsOn;
        if (times->count < FewReplyTimes)
            restsOn = QCoreApplication::translate("CliReport", ", resting on only %n reply time(s)",
                                                  nullptr, static_cast<int>(times->count));
        // One arg call fills both places marked %2, so the wait is passed once and restsOn lands
        // in %3. ReplyWait derives that wait from the suggested delay, which keeps the two printed
        // options in step.
        text += Tr("suggested response delay: %1 (--response-delay; a wait of %2 ms, --timeout "
                   "%2)%3\n")
                    .arg(times->suggestedDelay.count())
                    .arg(ReplyWait(times->suggestedDelay).count())
                    .arg(restsOn);
    } else {
        text += Tr("reply time: no replies\n");
    }
    // This and the next count stand outside the branch above, so they are told even when no reply
    // time could be used.
    if (summary.boundedReplyTimes > 0)
        text += QCoreApplication::translate(
            "CliReport",
            "reply time only as an upper bound: %n (the tester was stalled while the reply came; "
            "left out of the figures and the suggestion)\n",
            nullptr, static_cast<int>(summary.boundedReplyTimes));
    if (summary.inDoubt > 0)
        text += Tr("replies in doubt: %1 (each may answer an earlier request or be another's "
                   "frame; their times are not counted)\n")
                    .arg(summary.inDoubt);
    return text;
}

// Unlike the text, this writes the same keys for every run: zero counts stay and absent figures
// are null, so a script need not test whether a key exists.
QJsonObject SummaryJson(const CliRunFigures &figures) {
    const TrafficSummary &summary = figures.summary;
    const auto &times = summary.replyTimes;
    // The percentage is rounded to one decimal as in the text: 66.666 becomes 666.66, then 667,
    // then 66.7. The casts to qint64 choose the constructor, since QJsonValue has none for
    // unsigned integers.
    const QJsonObject inner{
        {QStringLiteral("attempts"), static_cast<qint64>(summary.attempts)},
        {QStringLiteral("accepted"), static_cast<qint64>(summary.accepted)},
        {QStringLiteral("accepted_percent"), std::round(summary.AcceptedPercent() * 10) / 10},
        {QStringLiteral("failures"), FailuresJson(summary)},
        {QStringLiteral("reply_ms"), ReplyTimesJson(times)},
        {QStringLiteral("suggested_response_delay_ms"),
         times ? QJsonValue(static_cast<qint64>(times->suggestedDelay.count())) : QJsonValue()},
        {QStringLiteral("suggestion_rests_on"), static_cast<qint64>(times ? times->count : 0)},
        {QStringLiteral("bounded_reply_times"), static_cast<qint64>(summary.boundedReplyTimes)},
        {QStringLiteral("not_counted"), NotCountedJson(summary)},
        {QStringLiteral("stopped_transactions"), figures.stoppedTransactions},
        {QStringLiteral("transactions"), figures.transactions},
        {QStringLiteral("failed_transactions"), figures.failedTransactions},
        {QStringLiteral("replies_in_doubt"), static_cast<qint64>(summary.inDoubt)},
        {QStringLiteral("interrupted"), figures.interrupted},
        {QStringLiteral("outages"), figures.outages},
        {QStringLiteral("offline_repetitions"), figures.offlineRepetitions}};
    // The single outer key tells this line from the others, as "outage" and "found" do for theirs;
    // attempts have no such wrapper.
    return QJsonObject{{QStringLiteral("summary"), inner}};
}

namespace {

QJsonObject OutageJson(const QString &state, const QString &port, std::int64_t wallClockMs) {
    // A negative time means that the caller has none, and the present moment is used; 0 counts as
    // a real time.
    const std::int64_t at = wallClockMs >= 0 ? wallClockMs : QDateTime::currentMSecsSinceEpoch();
    return {{QStringLiteral("state"), state},
            {QStringLiteral("time"), IsoTime(at)},
            {QStringLiteral("port"), port}};
}

} // namespace

QJsonObject OutageBeganJson(const QString &port, std::int64_t repetition,
                            std::int64_t wallClockMs) {
    // The fields must be added before the wrapping below: the outer object holds its own copy,
    // which later inserts would not reach.
    QJsonObject outage = OutageJson(QStringLiteral("began"), port, wallClockMs);
    outage.insert(QStringLiteral("repetition"), static_cast<qint64>(repetition));
    return {{QStringLiteral("outage"), outage}};
}

// The length comes from end.lasted, not from subtracting the times of the two outage lines, so
// those may differ from it if the clock was set in between.
QJsonObject OutageEndedJson(const QString &port, const OutageEnd &end, std::int64_t wallClockMs) {
    QJsonObject outage = OutageJson(QStringLiteral("ended"), port, wallClockMs);
    outage.insert(QStringLiteral("lasted_ms"), static_cast<qint64>(end.lasted.count()));
    outage.insert(QStringLiteral("tries"), end.tries);
    outage.insert(QStringLiteral("repetitions_without_attempt"), end.repetitionsWithout);
    return {{QStringLiteral("outage"), outage}};
}

// Keeps the order given and does not drop duplicates: 3 and 17 give "found: 3 17".
QString FoundText(const std::vector<std::uint8_t> &found) {
    QStringList addresses;
    for (const std::uint8_t address : found)
        addresses << QString::number(address);
    return Tr("found: %1\n").arg(addresses.isEmpty() ? Tr("none") : addresses.join(u' '));
}

// "echo_heard" is written only when true, so a missing key means that no echo was heard.
QJsonObject FoundJson(const std::vector<std::uint8_t> &found, bool echoHeard) {
    QJsonObject object{{QStringLiteral("found"), AddressesJson(found)}};
    if (echoHeard)
        object.insert(QStringLiteral("echo_heard"), true);
    return object;
}

// Compact JSON has no line breaks of its own and escapes those inside strings, so one object is
// exactly one line and output can be parsed line by line.
QByteArray JsonLine(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}
