/*
 * Writes a folder of evidence about recorded traffic: the records as CSV, a PNG of each plot and a
 * text summary. WriteEvidence makes the folder, works the figures out once with FiguresOf and
 * hands the same ones to RenderPlot and EvidenceSummary, so pictures and text agree. The files are
 * written one after another; the first failure ends the run and its message is returned, while an
 * empty string means success.
 */
#include "app/plots/traffic_evidence.h"

#include "app/plots/plot_painting.h"
#include "modbus/traffic/traffic_csv.h"
#include "settings/line_rates.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QSaveFile>

namespace {

QString Tr(const char *text) {
    return QCoreApplication::translate("TrafficEvidence", text);
}

QString Ms(std::chrono::microseconds time) {
    return QString::number(static_cast<double>(time.count()) / 1000.0, 'f', 1);
}

QString LineText(const EvidenceContext &context) {
    const TCommSettings &line = context.line;
    // Indexed by ParityIndex; the cap at 2 below keeps a larger index inside the table.
    static const char *const parities[] = {"none", "odd", "even"};
    return Tr("Line: %1 baud, parity %2, %3 data bits, %4 stop bits, echo suppression %5, "
              "Transmission Delay %6 ms")
        .arg(BaudRateAt(line.BaudIndex))
        .arg(QString::fromLatin1(parities[std::min<int>(line.ParityIndex, 2)]))
        .arg(line.DataBits)
        .arg(line.StopBits)
        .arg(line.EchoBack ? Tr("on") : Tr("off"))
        .arg(line.TransmissionDelay);
}

// The notes the records hold about the port, each once, the newest last.
QStringList PortNotes(std::span<const TrafficRecord> records) {
    // A repeated note keeps the place of its first appearance: A, B, A gives A, B.
    QStringList notes;
    for (const TrafficRecord &record : records)
        if (!record.notes.isEmpty() && !notes.contains(record.notes))
            notes << record.notes;
    return notes;
}

QStringList CauseLines(const TrafficSummary &summary) {
    QStringList lines;
    // Walks the causes by number, which needs their enum values to run from 0 to TrafficCauseCount
    // - 1 without a gap.
    for (int index = 0; index < TrafficCauseCount; ++index) {
        const auto cause = static_cast<TrafficCause>(index);
        if (summary.Count(cause) == 0)
            continue;
        const std::string_view id = CauseId(cause);
        lines << QStringLiteral("  %1 %2")
                     .arg(QString::fromLatin1(id.data(), static_cast<qsizetype>(id.size())))
                     .arg(summary.Count(cause));
    }
    return lines;
}

QStringList ReplyTimeLines(const PlotFigures &figures) {
    // The suggested delay is part of these times, so without them neither line can be given.
    const auto &times = figures.summary.replyTimes;
    if (!times)
        return {Tr("Reply times: none")};
    return {
        Tr("Reply times (ms): count %1, min %2, median %3, 95 % %4, 99 % %5, max %6")
            .arg(times->count)
            .arg(Ms(times->min), Ms(times->median), Ms(times->p95), Ms(times->p99), Ms(times->max)),
        Tr("Suggested Response Delay: %1 ms (a wait of %2 ms)")
            .arg(times->suggestedDelay.count())
            .arg(ReplyWait(times->suggestedDelay).count())};
}

// A port's name on one line of the summary, whatever it holds: a control character shows as
// \xNN.
QString OneLine(const QString &text) {
    QString line;
    // A line feed becomes the four characters \x0a, so a name or note cannot begin a line of its
    // own in the summary.
    for (const QChar c : text)
        line += c.unicode() < 0x20 || c.unicode() == 0x7F
                    ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                    : QString(c);
    return line;
}

// The wait that ran: ten ticks of the Response Delay, or a wait given on its own.
QStringList WaitLines(const PlotFigures &figures) {
    const PlotMarks &marks = figures.marks;
    QStringList lines;
    if (marks.waitGiven)
        lines << Tr("Wait for a reply: %1 ms, given on its own (--timeout); the Response Delay "
                    "did not set it")
                     .arg(Ms(marks.wait));
    else
        lines << Tr("Response Delay: %1 ms (a wait of %2 ms)")
                     .arg(marks.responseDelay.count())
                     .arg(Ms(marks.wait));
    if (!figures.summary.replyTimes)
        return lines;
    // Stays 0 when the curve has no point at exactly this delay.
    double share = 0;
    for (const CatchPoint &point : figures.curve)
        if (point.responseDelay == marks.responseDelay)
            share = point.share;
    // The share belongs to the Response Delay's wait, which may be longer than a wait given on its
    // own; the line therefore names that wait. With 253 ms given and a Response Delay of 26, it
    // speaks of 260 ms.
    lines << Tr("Replies caught within a wait of %1 ms: %2 %")
                 .arg(Ms(ReplyWait(marks.responseDelay)))
                 .arg(QString::number(share * 100, 'f', 1));
    return lines;
}

QString RecordsText(std::span<const TrafficRecord> records, const EvidenceContext &context) {
    if (context.droppedRecords == 0)
        return QString::number(records.size());
    return Tr("%1, the newest (%2 older ones were dropped to keep the memory bounded)")
        .arg(records.size())
        .arg(context.droppedRecords);
}

// QSaveFile writes to a temporary file and puts it in place at commit, so a failed write leaves an
// older file of that name as it was. The error text is set only on failure, and the pointer must
// not be null.
bool WriteFile(const QString &path, const QByteArray &bytes, QString *error) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    *error = Tr("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
}

// Both the list of names and the writing loop run over this array; a new kind of plot reaches the
// folder only when added here.
constexpr PlotKind PlotKinds[] = {PlotKind::ReplyTimes, PlotKind::Caught, PlotKind::Failures};

} // namespace

QString EvidenceSummary(std::span<const TrafficRecord> records, const PlotFigures &figures,
                        const EvidenceContext &context) {
    // The time is in UTC and taken at the call, so the same records give a different first line
    // later on.
    QStringList lines{Tr("Traffic evidence, written %1")
                          .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)),
                      Tr("Port: %1").arg(OneLine(context.port))};
    for (const QString &note : PortNotes(records))
        lines << QStringLiteral("  ") + OneLine(note);
    lines << LineText(context) << WaitLines(figures);
    const TrafficSummary &summary = figures.summary;
    lines << Tr("Records: %1, attempts %2, accepted %3 (%4 %)")
                 .arg(RecordsText(records, context))
                 .arg(summary.attempts)
                 .arg(summary.accepted)
                 .arg(QString::number(summary.AcceptedPercent(), 'f', 1))
          << Tr("Counts by cause:") << CauseLines(summary) << ReplyTimeLines(figures);
    return lines.join(u'\n') + u'\n';
}

// The names in the order WriteEvidence writes them. It spells traffic.csv and summary.txt itself,
// so a change there must be made here too.
QStringList EvidenceFileNames() {
    QStringList names{QStringLiteral("traffic.csv")};
    for (const PlotKind kind : PlotKinds)
        names << PlotFileStem(kind) + QStringLiteral(".png");
    names << QStringLiteral("summary.txt");
    return names;
}

// Files written before a failure stay in the folder.
QString WriteEvidence(const QString &folder, std::span<const TrafficRecord> records,
                      const EvidenceContext &context, const QPalette &palette, const QFont &font) {
    if (!QDir().mkpath(folder))
        return Tr("%1: the folder could not be made").arg(QDir::toNativeSeparators(folder));
    const QDir dir(folder);
    const PlotFigures figures = FiguresOf(PlotSamplesOf(records), context.marks);
    QString error;
    const QString rowsPort = context.portGivenByPath ? context.port : QString();
    if (!WriteFile(dir.filePath(QStringLiteral("traffic.csv")),
                   TrafficCsv(records, rowsPort).toUtf8(), &error))
        return error;
    for (const PlotKind kind : PlotKinds) {
        // At a scale of 1 the picture has exactly the evidence size in pixels, whatever the
        // screen's ratio.
        const QImage image =
            RenderPlot(kind, figures, {EvidencePlotWidth, EvidencePlotHeight}, 1, palette, font);
        const QString path = dir.filePath(PlotFileStem(kind) + QStringLiteral(".png"));
        QSaveFile file(path);
        // The format is named because a device, unlike a path, has no extension to tell it by.
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
            return Tr("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    }
    // The result needs no check: error is still empty here and gets a text only if this last write
    // fails.
    WriteFile(dir.filePath(QStringLiteral("summary.txt")),
              EvidenceSummary(records, figures, context).toUtf8(), &error);
    return error;
}

// Uses the application's own palette and font, so a QGuiApplication has to exist, such as the one
// MakeConsoleApplication returns for a run that draws.
QString WriteEvidence(const QString &folder, std::span<const TrafficRecord> records,
                      const EvidenceContext &context) {
    return WriteEvidence(folder, records, context, QGuiApplication::palette(),
                         QGuiApplication::font());
}
