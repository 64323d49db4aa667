#include "modbus/traffic/traffic_csv.h"

#include "modbus/traffic/traffic_details.h"

#include <QDateTime>
#include <QStringList>

namespace {

const QStringList Columns{
    QStringLiteral("time"),
    QStringLiteral("wall_clock_ms"),
    QStringLiteral("monotonic_us"),
    QStringLiteral("command"),
    QStringLiteral("attempt"),
    QStringLiteral("slave"),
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

QString Micros(const std::optional<TrafficMicros> &value) {
    return value ? QString::number(value->count()) : QString();
}

QString Millis(const std::optional<TrafficMicros> &value) {
    return value ? QString::number(static_cast<double>(value->count()) / 1000.0, 'f', 3)
                 : QString();
}

void AppendLineErrors(QStringList &cells, const std::optional<LineErrorCounts> &errors) {
    if (!errors) {
        cells << QString() << QString() << QString() << QString();
        return;
    }
    cells << QString::number(errors->framing) << QString::number(errors->parity)
          << QString::number(errors->overrun) << QString::number(errors->breaks);
}

QString JoinLine(const QStringList &cells) {
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += u',';
        line += CsvCell(cells[i]);
    }
    return line + QStringLiteral("\r\n");
}

} // namespace

QString CsvCell(const QString &text) {
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    QString cell = text;
    if (!cell.isEmpty() && formulaStarts.contains(cell.front()))
        cell.prepend(u'\'');
    if (!cell.contains(u',') && !cell.contains(u'"') && !cell.contains(u'\n') &&
        !cell.contains(u'\r'))
        return cell;
    cell.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + cell + u'"';
}

QString CsvHeaderLine() {
    return JoinLine(Columns);
}

QString CsvLine(const TrafficRecord &r) {
    QStringList cells;
    cells.reserve(Columns.size());
    cells << QDateTime::fromMSecsSinceEpoch(r.wallClockMs).toString(Qt::ISODateWithMs)
          << QString::number(r.wallClockMs) << QString::number(r.monotonicUs) << r.command
          << QString::number(r.attempt) << QString::number(r.slave)
          << QStringLiteral("%1").arg(r.function, 2, 16, QLatin1Char('0')).toUpper()
          << QString::number(r.reg) << HexBytes(r.request) << HexBytes(r.received)
          << QString::number(r.handedToDriver.count()) << Micros(r.lastByteLeft)
          << Micros(r.firstReplyByte) << Micros(r.lastReplyByte) << Micros(r.longestGap)
          << Millis(r.replyTime) << traffic_details::ReplyTimeSourceId(r.replyTimeSource);
    AppendLineErrors(cells, r.lineErrors);
    cells << QString::fromLatin1(CauseId(r.cause).data(),
                                 static_cast<qsizetype>(CauseId(r.cause).size()))
          << r.detail.ToString() << r.notes;
    return JoinLine(cells);
}

QString TrafficCsv(std::span<const TrafficRecord> records) {
    QString text = CsvHeaderLine();
    for (const TrafficRecord &record : records)
        text += CsvLine(record);
    return text;
}

QString HexBytes(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}
