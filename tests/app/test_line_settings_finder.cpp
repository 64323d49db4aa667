// The pure parts of the address scan and the line-settings finder: which settings are tried in
// which order, and how long one attempt waits for its reply.

#include "app/commands/address_scan.h"
#include "app/commands/line_settings_finder.h"

#include <QTest>

Q_DECLARE_METATYPE(TCommSettings)

class TestLineSettingsFinder : public QObject {
    Q_OBJECT
private slots:
    void candidatesAreEveryRateWithEachParity();
    void candidateReplacesOnlyRateParityAndStopBits();
    void replyLimitIsWireTimePlusResponseDelay_data();
    void replyLimitIsWireTimePlusResponseDelay();
};

void TestLineSettingsFinder::candidatesAreEveryRateWithEachParity() {
    const std::vector<LineCandidate> candidates = FinderCandidates();
    // Eight rates times three parities.
    QCOMPARE(candidates.size(), std::size_t{24});
    // The list's order, each rate with no, odd and even parity; two stop bits only without.
    QCOMPARE(candidates.front(), (LineCandidate{0, 0, 2}));
    QCOMPARE(candidates[1], (LineCandidate{0, 1, 1}));
    QCOMPARE(candidates[2], (LineCandidate{0, 2, 1}));
    QCOMPARE(candidates[14], (LineCandidate{4, 2, 1})); // 19200, even: the 15th tried
    QCOMPARE(candidates.back(), (LineCandidate{7, 2, 1}));
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // The rate changes slowest: entry 14 gives 14 / 3 = 4 for the rate and 14 % 3 = 2 for the
        // parity, matching the entry checked above.
        QCOMPARE(candidates[i].baudIndex, std::uint16_t(i / 3));
        QCOMPARE(candidates[i].parityIndex, std::uint16_t(i % 3));
        QCOMPARE(candidates[i].stopBits, CoupledStopBits(candidates[i].parityIndex));
    }
    // The loop compares the list with CoupledStopBits itself, so its results are pinned here to
    // fixed numbers as well.
    QCOMPARE(CoupledStopBits(0), std::uint16_t{2});
    QCOMPARE(CoupledStopBits(1), std::uint16_t{1});
    QCOMPARE(CoupledStopBits(2), std::uint16_t{1});
}

void TestLineSettingsFinder::candidateReplacesOnlyRateParityAndStopBits() {
    // Rate, parity and stop bits start out different from the candidate's 4, 2 and 1, so a field
    // left unreplaced shows up. The other fields get distinctive values that must come through
    // untouched.
    TCommSettings line;
    line.BaudIndex = 3;
    line.ParityIndex = 0;
    line.StopBits = 2;
    line.DataBits = 7;
    line.PortIndex = 5;
    line.SlaveAddress = 33;
    line.EchoBack = true;
    line.UsbConverter = true;
    line.ResponseDelay = 250;
    line.TransmissionDelay = 4;
    const TCommSettings tried = WithCandidate(line, {4, 2, 1});
    QCOMPARE(tried.BaudIndex, std::uint16_t{4});
    QCOMPARE(tried.ParityIndex, std::uint16_t{2});
    QCOMPARE(tried.StopBits, std::uint16_t{1});
    QCOMPARE(tried.DataBits, std::uint16_t{7});
    QCOMPARE(tried.PortIndex, std::uint16_t{5});
    QCOMPARE(tried.SlaveAddress, std::uint16_t{33});
    QVERIFY(tried.EchoBack && tried.UsbConverter);
    QCOMPARE(tried.ResponseDelay, 250);
    QCOMPARE(tried.TransmissionDelay, 4);
}

// Rates and parities are indices: 0, 3, 4 and 7 stand for 1200, 9600, 19200 and 115200 baud, and
// parity 0, 1 and 2 for none, odd and even.
void TestLineSettingsFinder::replyLimitIsWireTimePlusResponseDelay_data() {
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("parityIndex");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("responseDelay");
    QTest::addColumn<qint64>("micros");
    // 8 bytes of 1 + data + parity + stop bits each, rounded up to the microsecond as a whole.
    QTest::newRow("19200 8N2, 10 ms") << 4 << 0 << 2 << 8 << 10 << qint64(4584 + 10000);
    QTest::newRow("19200 8E1, 10 ms") << 4 << 2 << 1 << 8 << 10 << qint64(4584 + 10000);
    // This row shows where the rounding happens: 88 bits take 763.9 µs, giving 764, whereas
    // rounding each byte up to 96 µs would give 768.
    QTest::newRow("115200 8N2, 10 ms") << 7 << 0 << 2 << 8 << 10 << qint64(764 + 10000);
    QTest::newRow("1200 8O1, 2000 ms") << 0 << 1 << 1 << 8 << 2000 << qint64(73334 + 2000000);
    // Nine bits a byte make 72 bits, exactly 7500 µs at 9600 baud, so nothing may be added by
    // rounding.
    QTest::newRow("9600 7N1, 5 ms") << 3 << 0 << 1 << 7 << 5 << qint64(7500 + 5000);
}

void TestLineSettingsFinder::replyLimitIsWireTimePlusResponseDelay() {
    QFETCH(int, baudIndex);
    QFETCH(int, parityIndex);
    QFETCH(int, stopBits);
    QFETCH(int, dataBits);
    QFETCH(int, responseDelay);
    QFETCH(qint64, micros);
    TCommSettings line;
    line.BaudIndex = static_cast<std::uint16_t>(baudIndex);
    line.ParityIndex = static_cast<std::uint16_t>(parityIndex);
    line.StopBits = static_cast<std::uint16_t>(stopBits);
    line.DataBits = static_cast<std::uint16_t>(dataBits);
    line.ResponseDelay = responseDelay;
    // The limit is compared as a count of microseconds, the unit of the micros column, while
    // ResponseDelay is given in milliseconds.
    QCOMPARE(static_cast<qint64>(ScanReplyLimit(line).count()), micros);
}

// Creates only a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestLineSettingsFinder)
#include "test_line_settings_finder.moc"
