// What the tester says about the line is what happened on it, end to end over a pseudo-terminal
// against the simulated slave: reply times count from the hand-over (a pty has no wire time)
// and are never below zero, a reply after the wait is named late with its true time while the
// next attempt starts on a silent line, and bytes that were waiting before a request are never
// taken for its reply.

#include "engine_harness.h"
#include "port_map.h"
#include "simulated_slave.h"

#include "modbus/master_session.h"
#include "modbus/traffic/traffic_store.h"
#include "modbus/transactions.h"
#include "platform/ports/qt_com_port.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The tester's side of the line, as the command line drives it: one attempt per transaction,
// nobody to ask, and a late window after an attempt without a whole reply.
struct LineMaster {
    LineMaster(std::chrono::microseconds wait, std::chrono::milliseconds lateWindow) {
        session.Settings().ResponseDelay = 5;
        session.Retry().policy = {0, false, lateWindow};
        session.Link().Open();
        session.Timers().SetWatchdogPeriod(wait);
    }
    ~LineMaster() {
        if (session.Link().Online())
            session.Link().Close();
    }
    LineMaster(const LineMaster &) = delete;
    LineMaster &operator=(const LineMaster &) = delete;

    std::optional<std::uint16_t> Read(std::uint16_t reg) {
        std::uint16_t value = 0;
        if (!ReadRegister(session, 1, reg, value))
            return std::nullopt;
        return value;
    }
    QList<TrafficRecord> Records() const {
        QList<TrafficRecord> records;
        const TrafficStore &store = session.Records();
        for (auto k = store.FirstSequence(); k < store.EndSequence(); ++k)
            records << store.At(k);
        return records;
    }

    QtComPort port;
    FakeLinkHost linkHost;
    RecordingEngineHost engineHost;
    MasterSession session{port, linkHost, engineHost};
};

double Ms(TrafficMicros time) {
    return static_cast<double>(time.count()) / 1000.0;
}

double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

} // namespace

class TestLineTruthPty : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void replyTimesAgainstAKnownDelay_data();
    void replyTimesAgainstAKnownDelay();
    void replyWaitingBeforeARequestIsNeverItsReply();
    void windowRetryTakesALateReplyInDoubt();

private:
    QTemporaryDir dir_;
    QString link_;
};

void TestLineTruthPty::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
    link_ = dir_.filePath(QStringLiteral("com1"));
    QVERIFY(MapComPorts({{1, link_}}));
}

void TestLineTruthPty::replyTimesAgainstAKnownDelay_data() {
    QTest::addColumn<int>("delayMs"); // the slave's
    QTest::addColumn<int>("waitMs");  // ours, for each attempt
    QTest::addColumn<bool>("late");
    QTest::newRow("at once, wait 100") << 0 << 100 << false;
    QTest::newRow("20 ms, wait 50") << 20 << 50 << false;
    QTest::newRow("20 ms, wait 10") << 20 << 10 << true;
    QTest::newRow("120 ms, wait 300") << 120 << 300 << false;
    QTest::newRow("120 ms, wait 50") << 120 << 50 << true;
    QTest::newRow("270 ms, wait 500") << 270 << 500 << false;
    QTest::newRow("270 ms, wait 100") << 270 << 100 << true;
}

// Every reply time lies at the slave's delay (a little after it: the slave and the kernel take
// their turn), none below it and none below zero; a reply after the wait is a late reply with
// that same true time, and the attempt after it is as clean as the first.
void TestLineTruthPty::replyTimesAgainstAKnownDelay() {
    QFETCH(int, delayMs);
    QFETCH(int, waitMs);
    QFETCH(bool, late);
    SimulatedSlave slave(link_);
    QVERIFY(slave.Start({"--set", "0=0x1234", "--delay-ms", QString::number(delayMs)}));
    LineMaster master(std::chrono::milliseconds(waitMs), 1000ms);
    QVERIFY(master.session.Link().Online());
    constexpr int Reads = 4;
    for (int i = 0; i < Reads; ++i)
        QCOMPARE(master.Read(0).has_value(), !late);
    const QList<TrafficRecord> records = master.Records();
    QCOMPARE(records.size(), Reads);
    QList<double> times;
    for (const TrafficRecord &record : records) {
        QCOMPARE(record.cause, late ? TrafficCause::LateReply : TrafficCause::Ok);
        QVERIFY2(record.replyTime.has_value(), qPrintable(record.detail));
        QCOMPARE(record.replyTimeSource, ReplyTimeSource::Handed);
        const double ms = Ms(*record.replyTime);
        QVERIFY2(ms >= delayMs - 0.2, qPrintable(QString::number(ms)));
        QVERIFY2(ms < delayMs + 50, qPrintable(QString::number(ms)));
        times << ms;
    }
    // Within a millisecond on a quiet machine (bench/ has the figures); a test run beside builds
    // and other tests on two cores is given five, for the event loop's turns under load.
    const double median = Median(times);
    QVERIFY2(median <= delayMs + 5.0, qPrintable(QStringLiteral("median %1 ms").arg(median)));
}

// The slave answers 300 ms after each request; our wait is 50 ms and we listen no longer. The
// reply to the read of register 5 comes while the program does not serve its loop, as between
// two runs of the command line, and waits in the driver. The read of register 7 after it gets
// its own value, never register 5's, and its record says what was kept apart.
void TestLineTruthPty::replyWaitingBeforeARequestIsNeverItsReply() {
    SimulatedSlave slave(link_);
    QVERIFY(slave.Start({"--set", "5=505", "--set", "7=707", "--delay-ms", "300"}));
    LineMaster master(50ms, 0ms);
    QVERIFY(master.session.Link().Online());
    QCOMPARE(master.Read(5), std::nullopt);
    QThread::msleep(450);
    master.session.Timers().SetWatchdogPeriod(1000ms);
    QCOMPARE(master.Read(7), std::optional<std::uint16_t>(707));
    const QList<TrafficRecord> records = master.Records();
    QCOMPARE(records.size(), 2);
    // The reply to register 5 came too late for its read: named so on that read's record.
    QCOMPARE(records[0].reg, std::uint16_t(5));
    QCOMPARE(records[0].cause, TrafficCause::LateReply);
    QCOMPARE(records[1].reg, std::uint16_t(7));
    QCOMPARE(records[1].cause, TrafficCause::Ok);
    QVERIFY2(records[1].detail.contains(u"stale"), qPrintable(records[1].detail));
    QVERIFY(records[1].replyTime.has_value());
    QVERIFY2(Ms(*records[1].replyTime) >= 299.8,
             qPrintable(QString::number(Ms(*records[1].replyTime))));
}

// The window's commands retry at once, without a late window. The slave answers 150 ms after
// each request; the wait is 100 ms: the first attempt's reply comes 50 ms into the second
// attempt, which accepts it, as the window's check does. Its record names the doubt, and the
// 50 ms are not counted as the second attempt's reply time.
void TestLineTruthPty::windowRetryTakesALateReplyInDoubt() {
    SimulatedSlave slave(link_);
    QVERIFY(slave.Start({"--set", "0=0x1234", "--delay-ms", "150"}));
    LineMaster master(100ms, 0ms);
    master.session.Retry().policy = {SilentRetries, false, 0ms};
    QCOMPARE(master.Read(0), std::optional<std::uint16_t>(0x1234));
    const QList<TrafficRecord> records = master.Records();
    QVERIFY(records.size() >= 2);
    QCOMPARE(records[0].cause, TrafficCause::NoReply);
    QCOMPARE(records[1].cause, TrafficCause::Ok);
    QVERIFY2(records[1].detail.contains(u"may be the reply to attempt 1"),
             qPrintable(records[1].detail));
    QVERIFY(!records[1].replyTime.has_value());
}

QTEST_MAIN(TestLineTruthPty)
#include "test_line_truth_pty.moc"
