// Character and frame times on the wire. The expected figures are worked by hand from the
// asynchronous framing: 1 start bit + data bits + parity bit (when on) + stop bits, at the baud
// rate, rounded up to the whole microsecond over the frame.

#include "platform/ports/line_settings.h"

#include <QtTest>

using std::chrono::microseconds;

class TestLineSettings : public QObject {
    Q_OBJECT
private slots:
    void wireTime_data();
    void wireTime();
    void characterTimeIsWireTimeOfOne();
};

void TestLineSettings::wireTime_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity"); // ParityCode
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("bits"); // per character
    QTest::addColumn<qint64>("micros");

    const int none = int(ParityCode::None);
    const int odd = int(ParityCode::Odd);
    const int even = int(ParityCode::Even);
    // 13-byte write of two registers (10h), the longest request.
    QTest::newRow("1200 8N1, 13 bytes: 108.33 ms")
        << 1200 << none << 8 << 1 << 13 << 10 << qint64(108334);
    QTest::newRow("1200 8E1, 13 bytes: 119.17 ms")
        << 1200 << even << 8 << 1 << 13 << 11 << qint64(119167);
    QTest::newRow("1200 8N2, 13 bytes") << 1200 << none << 8 << 2 << 13 << 11 << qint64(119167);
    QTest::newRow("9600 7E2, 1 byte") << 9600 << even << 7 << 2 << 1 << 11 << qint64(1146);
    QTest::newRow("9600 8N1, 1 byte") << 9600 << none << 8 << 1 << 1 << 10 << qint64(1042);
    QTest::newRow("19200 8N1, 8 bytes: rounded once")
        << 19200 << none << 8 << 1 << 8 << 10 << qint64(4167);
    QTest::newRow("115200 8N1, 13 bytes: 1.13 ms")
        << 115200 << none << 8 << 1 << 13 << 10 << qint64(1129);
    QTest::newRow("115200 8O2, 8 bytes") << 115200 << odd << 8 << 2 << 8 << 12 << qint64(834);
    QTest::newRow("7N1: 9 bits") << 1200 << none << 7 << 1 << 4 << 9 << qint64(30000);
    QTest::newRow("no bytes") << 1200 << even << 8 << 1 << 0 << 11 << qint64(0);
    QTest::newRow("baud 0: nothing to time") << 0 << none << 8 << 1 << 13 << 10 << qint64(0);
    QTest::newRow("a thousand bytes at 1200")
        << 1200 << even << 8 << 2 << 1000 << 12 << qint64(10000000);
}

void TestLineSettings::wireTime() {
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QFETCH(int, bytes);
    QFETCH(int, bits);
    QFETCH(qint64, micros);
    const LineSettings line{baud, static_cast<ParityCode>(parity), dataBits, stopBits};
    QCOMPARE(CharacterBits(line), bits);
    QCOMPARE(WireTime(static_cast<std::size_t>(bytes), line).count(), micros);
}

void TestLineSettings::characterTimeIsWireTimeOfOne() {
    const LineSettings slow{1200, ParityCode::Even, 8, 1};
    QCOMPARE(CharacterTime(slow), microseconds(9167)); // 11 bits at 1200
    const LineSettings fast{115200, ParityCode::None, 8, 1};
    QCOMPARE(CharacterTime(fast), microseconds(87)); // 10 bits at 115200: 86.8
    QCOMPARE(CharacterTime(LineSettings{0, ParityCode::None, 8, 1}), microseconds(0));
}

QTEST_APPLESS_MAIN(TestLineSettings)
#include "test_line_settings.moc"
