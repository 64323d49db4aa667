/*
 * Turns traffic records into CSV text. A record becomes a list of cells, each marked as number or
 * text, and JoinLine writes them out: the mark decides whether a cell goes through the formula
 * guard and the quoting. Header, record lines and plain text tables all end in that same join, so
 * separators and line ends are set in one place.
 */
#include "modbus/traffic/traffic_csv.h"

#include "modbus/traffic/traffic_details.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

namespace {

// CsvLine appends its cells in this same order, the four line-error counts included. Nothing ties
// the two lists together, so a column added to one alone shifts the values away from their
// headings.
const QStringList Columns{
    QStringLiteral("time"),
    QStringLiteral("wall_clock_ms"),
    QStringLiteral("monotonic_us"),
    QStringLiteral("command"),
    QStringLiteral("attempt"),
    QStringLiteral("slave"),
    QStringLiteral("port"),
    QStringLiteral("function"),
    QStringLiteral("register"),
    QStringLiteral("request"),
    QStringLiteral("received"),
    QStringLiteral("handed_to_driver_us"),
    QStringLiteral("last_byte_left_us"),
    QStringLiteral("first_reply_byte_us"),
    QStringLiteral("last_reply_byte_us"),
    QStringLiteral("longest_gap_us"),
    QStringLiteral("reply_time_ms"),
    QStringLiteral("reply_time_source"),
    QStringLiteral("framing"),
    QStringLiteral("parity"),
    QStringLiteral("overrun"),
    QStringLiteral("break"),
    QStringLiteral("cause"),
    QStringLiteral("detail"),
    QStringLiteral("notes"),
};

// A cell of a line. A number is written as it is: a spreadsheet must read -8.089 as a number,
// and a number cannot start a formula. Texts are guarded and quoted (CsvCell).
struct Cell {
    QString text;
    bool number = false;
};

Cell Text(QString text) {
    return {std::move(text), false};
}

Cell Number(QString text) {
    return {std::move(text), true};
}

// A QString argument picks the plain overload above, since a non-template wins an equal match;
// only integers come here.
template <typename Integer> Cell Number(Integer value) {
    return Number(QString::number(value));
}

// No value gives an empty cell, while a measured 0 is written as "0", so unknown and zero stay
// apart.
Cell Micros(const std::optional<TrafficMicros> &value) {
    return Number(value ? QString::number(value->count()) : QString());
}

// Three decimals keep the full microsecond resolution: -8089 µs becomes "-8.089".
Cell Millis(const std::optional<TrafficMicros> &value) {
    return Number(value ? QString::number(static_cast<double>(value->count()) / 1000.0, 'f', 3)
                        : QString());
}

void AppendLineErrors(QList<Cell> &cells, const std::optional<LineErrorCounts> &errors) {
    if (!errors) {
        // Four empty cells hold the places of the counts; without them cause, detail and notes
        // would move four columns to the left.
        cells << Number(QString()) << Number(QString()) << Number(QString()) << Number(QString());
        return;
    }
    cells << Number(errors->framing) << Number(errors->parity) << Number(errors->overrun)
          << Number(errors->breaks);
}

QString JoinLine(const QList<Cell> &cells) {
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += u',';
        line += cells[i].number ? cells[i].text : CsvCell(cells[i].text);
    }
    return line + QStringLiteral("\r\n");
}

} // namespace

QString CsvCell(const QString &text) {
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    QString cell = text;
    // The guard comes before the quoting, which would otherwise hide the first character behind a
    // double quote. The text =A1,B1 first becomes '=A1,B1 and then, for its comma, "'=A1,B1".
    if (!cell.isEmpty() && formulaStarts.contains(cell.front()))
        cell.prepend(u'\'');
    if (!cell.contains(u',') && !cell.contains(u'"') && !cell.contains(u'\n') &&
        !cell.contains(u'\r'))
        return cell;
    cell.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + cell + u'"';
}

// All cells count as text here, so a negative number passed in, such as -5, comes out as '-5.
QString CsvTextLine(const QStringList &cells) {
    QList<Cell> texts;
    texts.reserve(cells.size());
    for (const QString &cell : cells)
        texts << Text(cell);
    return JoinLine(texts);
}

QString CsvHeaderLine() {
    QList<Cell> cells;
    for (const QString &column : Columns)
        cells << Text(column);
    return JoinLine(cells);
}

QString CsvLine(const TrafficRecord &r, const QString &port) {
    QList<Cell> cells;
    cells.reserve(Columns.size());
    // The offset is looked up for each record's own moment, so an export that spans a change to
    // summer time shows the right offset on both sides of it.
    cells << Text(IsoTimeWithOffset(r.wallClockMs, LocalUtcOffset(r.wallClockMs)))
          << Number(r.wallClockMs) << Number(r.monotonicUs) << Text(r.command) << Number(r.attempt)
          << Number(r.slave) << Text(port.isEmpty() ? traffic_details::PortName(r.comNumber) : port)
          << Text(QStringLiteral("%1").arg(r.function, 2, 16, QLatin1Char('0')).toUpper())
          << Number(r.reg) << Text(HexBytes(r.request)) << Text(HexBytes(r.received))
          << Number(r.handedToDriver.count()) << Micros(r.lastByteLeft) << Micros(r.firstReplyByte)
          << Micros(r.lastReplyByte) << Micros(r.longestGap) << Millis(r.replyTime)
          << Text(traffic_details::ReplyTimeSourceId(r.replyTimeSource));
    AppendLineErrors(cells, r.lineErrors);
    cells << Text(QString::fromLatin1(CauseId(r.cause).data(),
                                      static_cast<qsizetype>(CauseId(r.cause).size())))
          << Text(r.detail.ToString()) << Text(r.notes);
    return JoinLine(cells);
}

std::chrono::seconds LocalUtcOffset(std::int64_t wallClockMs) {
    return std::chrono::seconds(QDateTime::fromMSecsSinceEpoch(wallClockMs).offsetFromUtc());
}

QString IsoTimeWithOffset(std::int64_t wallClockMs, std::chrono::seconds offset) {
    // The moment is shifted by the offset and then formatted as if it were UTC, so the machine's
    // own time zone has no say. With 7200 s, 12:34:56.789 UTC reads 14:34:56.789.
    const std::int64_t localMs = wallClockMs + offset.count() * 1000;
    const QString local = QDateTime::fromMSecsSinceEpoch(localMs, Qt::UTC)
                              .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The digits come from the absolute value and the sign from the offset itself: -1800 s gives
    // "-00:30", where a signed hour of 0 would lose its minus.
    const auto minutes = std::chrono::abs(std::chrono::duration_cast<std::chrono::minutes>(offset));
    return local + (offset.count() < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes.count() / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes.count() % 60, 2, 10, QLatin1Char('0'));
}

// Without records the result is the header line alone.
QString TrafficCsv(std::span<const TrafficRecord> records, const QString &port) {
    QString text = CsvHeaderLine();
    for (const TrafficRecord &record : records)
        text += CsvLine(record, port);
    return text;
}

QString HexBytes(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}
