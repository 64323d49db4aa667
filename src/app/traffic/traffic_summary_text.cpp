/*
 * Builds the statistics line from a TrafficSummary: the attempts and accepted share, then the
 * failures by cause, then the reply times with the suggested delay. The filtered form puts the
 * number of failures shown in front of that same line.
 */
#include "app/traffic/traffic_summary_text.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

QString Tr(const char *text) {
    return QCoreApplication::translate("TrafficSummary", text);
}

QString Ms(TrafficMicros time) {
    return QString::number(static_cast<double>(time.count()) / 1000.0, 'f', 1);
}

QString Failures(const TrafficSummary &summary) {
    QStringList parts;
    // Relies on the causes being numbered from 0 without gaps; they are listed in that order, and
    // those with a zero count are left out.
    for (int i = 0; i < TrafficCauseCount; ++i) {
        const auto cause = static_cast<TrafficCause>(i);
        if (IsFailure(cause) && summary.Count(cause) > 0)
            parts << QString::fromLatin1(CauseId(cause).data(),
                                         static_cast<qsizetype>(CauseId(cause).size())) +
                         u' ' + QString::number(summary.Count(cause));
    }
    return parts.isEmpty() ? Tr("failures: none") : Tr("failures: %1").arg(parts.join(u", "));
}

QString ReplyTimes(const TrafficSummary &summary) {
    if (!summary.replyTimes)
        return Tr("no reply times");
    const ReplyTimeFigures &f = *summary.replyTimes;
    return Tr("reply time min %1 / median %2 / 95 % %3 / max %4 ms \u00b7 suggested Response "
              "Delay %5 (a wait of %6 ms)")
        .arg(Ms(f.min), Ms(f.median), Ms(f.p95), Ms(f.max))
        .arg(f.suggestedDelay.count())
        .arg(ReplyWait(f.suggestedDelay).count());
}

} // namespace

QString SummaryText(const TrafficSummary &summary) {
    // Unsolicited records are tested apart from the attempts, so a summary with only those still
    // gets its figures.
    if (summary.attempts == 0 && summary.Count(TrafficCause::Unsolicited) == 0)
        return Tr("No records");
    return Tr("Attempts %1 \u00b7 accepted %2 % \u00b7 %3 \u00b7 %4")
        .arg(summary.attempts)
        .arg(QString::number(summary.AcceptedPercent(), 'f', 1), Failures(summary),
             ReplyTimes(summary));
}

QString FilteredSummaryText(const TrafficSummary &summary, std::size_t failuresShown) {
    if (summary.attempts == 0 && summary.Count(TrafficCause::Unsolicited) == 0)
        return SummaryText(summary);
    return Tr("All records, failures shown: %1 \u00b7 %2")
        .arg(failuresShown)
        .arg(SummaryText(summary));
}
