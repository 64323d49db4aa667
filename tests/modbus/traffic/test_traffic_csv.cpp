// CSV cells and lines: quoting by RFC 4180, the guard against formulas, and one whole record.

#include "modbus/traffic/traffic_csv.h"
#include "tricky_records.h"

#include <QtTest>

class TestTrafficCsv : public QObject {
    Q_OBJECT

private slots:
    void cells_data();
    void cells();
    void wholeRecord();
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
}

void TestTrafficCsv::wholeRecord() {
    const TrafficRecord r = TrickyRecords()[1];
    const QString time = QDateTime::fromMSecsSinceEpoch(r.wallClockMs).toString(Qt::ISODateWithMs);
    QCOMPARE(CsvLine(r),
             time + ",1700000000001,5001000,Read Register (03),2,1,03,100,01 03 00 00 00 01 84 0A,"
                    "01 03 02 12 34 B5 33,15,8400,20001,27001,1100,11.601,drained,,,,,no-reply,"
                    "\"got 4A33, expected B533\",\"USB, latency timer 16 ms, RS485 two-wire\"\r\n");
    QCOMPARE(CsvHeaderLine(),
             QStringLiteral("time,wall_clock_ms,monotonic_us,command,attempt,slave,function,"
                            "register,request,received,handed_to_driver_us,last_byte_left_us,"
                            "first_reply_byte_us,last_reply_byte_us,longest_gap_us,reply_time_ms,"
                            "reply_time_source,framing,parity,overrun,break,cause,detail,"
                            "notes\r\n"));
}

void TestTrafficCsv::unknownValuesAreEmpty() {
    TrafficRecord r;
    r.cause = TrafficCause::PortOffline;
    r.function = 0x10;
    const QStringList cells = CsvLine(r).chopped(2).split(u',');
    QCOMPARE(cells.size(), 24);
    QCOMPARE(cells[6], "10");
    for (int column : {8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 23})
        QVERIFY2(cells[column].isEmpty(), qPrintable(QString::number(column)));
    QCOMPARE(cells[10], "0");
    QCOMPARE(cells[21], "port-offline");
}

// Outside quotes, a line has exactly 23 commas and ends with CR LF: no record spills a column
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
            QCOMPARE(commas, 23);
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
