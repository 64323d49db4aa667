// Fuzzes the CSV export: records built from the input (texts with quotes, commas, line breaks
// and formula starts, any bytes, any numbers) are written as CSV and read back by an RFC 4180
// reader written out here. The text has one row per record after the header, every row as many
// cells as the header, and the command, detail and notes come back as they were, a formula
// start behind its guarding '.

#include "fuzz_input.h"
#include "modbus/traffic/traffic_csv.h"

#include <QCoreApplication>
#include <optional>
#include <vector>

namespace {

using Rows = std::vector<QStringList>;

// Cells in double quotes may hold anything, their quotes doubled; every row ends in CR LF.
std::optional<Rows> ReadCsv(const QString &text) {
    Rows rows;
    QStringList row;
    QString cell;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (text[i] == u'"') {
            ++i;
            for (;;) {
                if (i >= n)
                    return std::nullopt; // an unclosed quote
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        cell += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell += text[i++];
            }
        } else {
            while (i < n && text[i] != u',' && text[i] != u'\r' && text[i] != u'\n') {
                if (text[i] == u'"')
                    return std::nullopt; // a quote inside a bare cell
                cell += text[i++];
            }
        }
        row << cell;
        cell.clear();
        if (i < n && text[i] == u',') {
            ++i;
            continue;
        }
        if (i + 1 < n && text[i] == u'\r' && text[i + 1] == u'\n') {
            i += 2;
            rows.push_back(row);
            row.clear();
            continue;
        }
        return std::nullopt; // a bare CR or LF, or text after a closing quote
    }
    if (!row.isEmpty())
        return std::nullopt; // the last row without its CR LF
    return rows;
}

QString Guarded(const QString &text) {
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    return !text.isEmpty() && formulaStarts.contains(text.front()) ? u'\'' + text : text;
}

std::optional<TrafficMicros> MaybeMicros(FuzzInput &input) {
    if (!input.Flag())
        return std::nullopt;
    return TrafficMicros(input.Int32());
}

TrafficRecord RecordFrom(FuzzInput &input) {
    TrafficRecord r;
    r.wallClockMs = input.Int64() % 253'402'300'800'000; // before the year 10000
    r.monotonicUs = input.Int64();
    r.command = input.Text(60);
    r.attempt = input.Word();
    r.slave = input.Byte();
    r.function = input.Byte();
    r.reg = input.Word();
    r.request = input.Bytes(40);
    r.received = input.Bytes(120);
    r.handedToDriver = TrafficMicros(input.Int32());
    r.lastByteLeft = MaybeMicros(input);
    r.firstReplyByte = MaybeMicros(input);
    r.lastReplyByte = MaybeMicros(input);
    r.longestGap = MaybeMicros(input);
    r.replyTime = MaybeMicros(input);
    r.replyTimeSource = static_cast<ReplyTimeSource>(input.Byte() % 4);
    if (input.Flag())
        r.lineErrors = LineErrorCounts{
            static_cast<std::uint32_t>(input.Int32()), static_cast<std::uint32_t>(input.Int32()),
            static_cast<std::uint32_t>(input.Int32()), static_cast<std::uint32_t>(input.Int32())};
    r.cause = static_cast<TrafficCause>(input.Byte() % TrafficCauseCount);
    r.detail = input.Text(80);
    r.notes = input.Text(60);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput input(data, size);
    std::vector<TrafficRecord> records;
    while (!input.AtEnd() && records.size() < 8)
        records.push_back(RecordFrom(input));
    const std::optional<Rows> rows = ReadCsv(TrafficCsv(records));
    FuzzCheck(rows.has_value(), "the text is RFC 4180 CSV");
    FuzzCheck(rows->size() == records.size() + 1, "one row per record after the header");
    const QStringList &header = rows->front();
    const qsizetype commandAt = header.indexOf(QStringLiteral("command"));
    const qsizetype detailAt = header.indexOf(QStringLiteral("detail"));
    const qsizetype notesAt = header.indexOf(QStringLiteral("notes"));
    FuzzCheck(commandAt >= 0 && detailAt >= 0 && notesAt >= 0, "the header names the columns");
    for (std::size_t i = 0; i < records.size(); ++i) {
        const QStringList &row = (*rows)[i + 1];
        FuzzCheck(row.size() == header.size(), "every row as many cells as the header");
        FuzzCheck(row[commandAt] == Guarded(records[i].command), "the command as it was");
        FuzzCheck(row[detailAt] == Guarded(records[i].detail), "the detail as it was");
        FuzzCheck(row[notesAt] == Guarded(records[i].notes), "the notes as they were");
    }
    return 0;
}
