// CSV cells and lines: quoting by RFC 4180, the guard against formulas on text cells only, the
// time with its offset from UTC, and one whole record.

#include "modbus/traffic/traffic_csv.h"
#include "tricky_records.h"

#include <QtTest>

class TestTrafficCsv : public QObject {
    Q_OBJECT

private slots:
    void cells_data();
    void cells();
    void wholeRecord();
    void numbersStayNumbers();
    void timeWithOffset_data();
    void timeWithOffset();
    void unknownValuesAreEmpty();
    void everyLineHasEveryColumn();
};

void TestTrafficCsv::cells_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");
    QTest::newRow("plain") << "no-reply"
                           << "no-reply";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blank inside") << "3 of 7 bytes"
                                  << "3 of 7 bytes";
    QTest::newRow("comma") << "a,b"
                           << "\"a,b\"";
    QTest::newRow("quote") << "say \"hi\""
                           << "\"say \"\"hi\"\"\"";
    QTest::newRow("LF") << "a\nb"
                        << "\"a\nb\"";
    QTest::newRow("CR LF") << "a\r\nb"
                           << "\"a\r\nb\"";
    QTest::newRow("=") << "=1+2"
                       << "'=1+2";
    QTest::newRow("+") << "+1"
                       << "'+1";
    QTest::newRow("-") << "-1"
                       << "'-1";
    QTest::newRow("@") << "@SUM(A1)"
                       << "'@SUM(A1)";
    QTest::newRow("tab") << "\tx"
                         << "'\tx";
    QTest::newRow("CR first") << "\rx"
                              << "\"'\rx\"";
    QTest::newRow("= with comma and quote") << "=HYPERLINK(\"a\",\"b\")"
                                            << "\"'=HYPERLINK(\"\"a\"\",\"\"b\"\")\"";
    QTest::newRow("= later is harmless") << "a=b"
                                         << "a=b";
    QTest::newRow("' first stays") << "'quoted"
                                   << "'quoted";
    QTest::newRow("non-ASCII") << "Größe µs"
                               << "Größe µs";
}

void TestTrafficCsv::cells() {
    QFETCH(QString, text);
    QFETCH(QString, cell);
    QCOMPARE(CsvCell(text), cell);
    // A line of text cells (the Monitor window's export) writes each the same way.
    QCOMPARE(CsvTextLine({text, QStringLiteral("x"), text}), cell + ",x," + cell + "\r\n");
}

void TestTrafficCsv::wholeRecord() {
    const TrafficRecord r = TrickyRecords()[1];
    const QString time = IsoTimeWithOffset(r.wallClockMs, LocalUtcOffset(r.wallClockMs));
    QCOMPARE(CsvLine(r),
             time + ",1700000000001,5001000,Read Register (03),2,1,COM2,03,100,"
                    "01 03 00 00 00 01 84 0A,01 03 02 12 34 B5 33,15,8400,20001,27001,1100,11.601,"
                    "drained,,,,,no-reply,\"got 4A33, expected B533\","
                    "\"USB, latency timer 16 ms, RS485 two-wire\"\r\n");
    QCOMPARE(CsvHeaderLine(),
             QStringLiteral("time,wall_clock_ms,monotonic_us,command,attempt,slave,port,function,"
                            "register,request,received,handed_to_driver_us,last_byte_left_us,"
                            "first_reply_byte_us,last_reply_byte_us,longest_gap_us,reply_time_ms,"
                            "reply_time_source,framing,parity,overrun,break,cause,detail,"
                            "notes\r\n"));
}

// A number never starts a formula: the guard is for text. A reply time below zero (as an older
// recorder could give) and the offsets stay numbers a spreadsheet can add up; a text that looks
// like a formula in the same line is still guarded.
void TestTrafficCsv::numbersStayNumbers() {
    TrafficRecord r;
    r.wallClockMs = 1'700'000'000'000;
    r.monotonicUs = -5;
    r.command = QStringLiteral("-read");
    r.handedToDriver = TrafficMicros(-12);
    r.firstReplyByte = TrafficMicros(-3);
    r.replyTime = TrafficMicros(-8089);
    r.detail = QStringLiteral("-8.089");
    const QStringList cells = CsvLine(r).chopped(2).split(u',');
    QCOMPARE(cells.size(), 25);
    QCOMPARE(cells[2], "-5");
    QCOMPARE(cells[3], "'-read");
    QCOMPARE(cells[11], "-12");
    QCOMPARE(cells[13], "-3");
    QCOMPARE(cells[16], "-8.089");
    QCOMPARE(cells[23], "'-8.089"); // the detail is text, whatever it looks like
}

void TestTrafficCsv::timeWithOffset_data() {
    QTest::addColumn<qint64>("wallClockMs");
    QTest::addColumn<int>("offsetSeconds");
    QTest::addColumn<QString>("time");
    // 1700000000123 ms is 2023-11-14T22:13:20.123 UTC.
    QTest::newRow("UTC") << qint64(1'700'000'000'123) << 0 << "2023-11-14T22:13:20.123+00:00";
    QTest::newRow("east, past midnight")
        << qint64(1'700'000'000'123) << 7200 << "2023-11-15T00:13:20.123+02:00";
    QTest::newRow("west, half an hour")
        << qint64(1'700'000'000'123) << -(3 * 3600 + 1800) << "2023-11-14T18:43:20.123-03:30";
    QTest::newRow("India") << qint64(1'700'000'000'000) << (5 * 3600 + 1800)
                           << "2023-11-15T03:43:20.000+05:30";
    QTest::newRow("leap day, Chatham +13:45")
        << qint64(1'709'164'800'007) << (13 * 3600 + 2700) << "2024-02-29T13:45:00.007+13:45";
}

void TestTrafficCsv::timeWithOffset() {
    QFETCH(qint64, wallClockMs);
    QFETCH(int, offsetSeconds);
    QFETCH(QString, time);
    QCOMPARE(IsoTimeWithOffset(wallClockMs, std::chrono::seconds(offsetSeconds)), time);
    // Read back, the text is the same moment.
    QCOMPARE(QDateTime::fromString(time, Qt::ISODateWithMs).toMSecsSinceEpoch(), wallClockMs);
}

void TestTrafficCsv::unknownValuesAreEmpty() {
    TrafficRecord r;
    r.cause = TrafficCause::PortOffline;
    r.function = 0x10;
    const QStringList cells = CsvLine(r).chopped(2).split(u',');
    QCOMPARE(cells.size(), 25);
    QCOMPARE(cells[7], "10");
    for (int column : {6, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 24})
        QVERIFY2(cells[column].isEmpty(), qPrintable(QString::number(column)));
    QCOMPARE(cells[11], "0");
    QCOMPARE(cells[22], "port-offline");
}

// Outside quotes, a line has exactly 24 commas and ends with CR LF: no record spills a column
// or a line into the next.
void TestTrafficCsv::everyLineHasEveryColumn() {
    const auto records = TrickyRecords();
    const QString text = TrafficCsv(records);
    int lines = 0;
    int commas = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u',')
            ++commas;
        else if (!quoted && c == u'\r') {
            QCOMPARE(text[i + 1], u'\n');
            QCOMPARE(commas, 24);
            commas = 0;
            ++lines;
            ++i;
        }
    }
    QVERIFY(!quoted);
    QCOMPARE(lines, int(records.size()) + 1);
}

QTEST_GUILESS_MAIN(TestTrafficCsv)
#include "test_traffic_csv.moc"
