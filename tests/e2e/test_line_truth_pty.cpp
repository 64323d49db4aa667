// What the tester says about the line is what happened on it, end to end against the simulated
// slave over a pseudo-terminal, over RTU over TCP and over a pty paced at the baud rate: reply
// times count from the hand-over (a pty and a TCP connection have no wire time) and are never
// below zero, a reply after the wait is named late with its true time while the next attempt
// starts on a silent line, the suggested Response Delay covers the slowest reply, and bytes that
// were waiting before a request are never taken for its reply.

#include "engine_harness.h"
#include "port_map.h"
#include "simulated_slave.h"

#include "modbus/master_session.h"
#include "modbus/traffic/traffic_statistics.h"
#include "modbus/traffic/traffic_store.h"
#include "modbus/transactions.h"
#include "platform/ports/line_settings.h"
#include "platform/ports/mapped_com_port.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The line between the tester and the slave.
enum class Transport {
    Pty,   // a pseudo-terminal, bytes passed on at once
    Tcp,   // RTU over TCP on loopback, as a serial device server
    Paced, // a pseudo-terminal the slave paces at PacedBaud, as a UART would
};

constexpr int PacedBaud = 19200;

// The tester's side of the line, as the command line drives it: one attempt per transaction,
// nobody to ask, and a late window after an attempt without a whole reply. Com1 is whatever the
// settings map it to, a device or tcp://, as the window and the command line open it.
struct LineMaster {
    LineMaster(std::chrono::microseconds wait, std::chrono::milliseconds lateWindow,
               std::int32_t baud = 19200) {
        session.Settings().ResponseDelay = 5;
        session.Retry().policy = {0, false, lateWindow};
        port.SetBaud(baud);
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

    MappedComPort port;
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

// The slave's own reply time per reply, ms, from its log: "tx ... | request end S, first byte S".
QList<double> SlaveReplyTimes(const QString &log) {
    static const QRegularExpression tx(
        QStringLiteral(R"( tx [0-9A-F ]+\| request end (\d+\.\d+), first byte (\d+\.\d+)$)"),
        QRegularExpression::MultilineOption);
    QList<double> times;
    for (auto it = tx.globalMatch(log); it.hasNext();) {
        const auto match = it.next();
        times << 1e3 * (match.captured(2).toDouble() - match.captured(1).toDouble());
    }
    return times;
}

// "0,20,120,270" for the slave's --delay-pattern.
QString PatternText(const QList<int> &delays) {
    QStringList items;
    for (const int ms : delays)
        items << QString::number(ms);
    return items.join(u',');
}

} // namespace

Q_DECLARE_METATYPE(Transport)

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
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<QList<int>>("delaysMs"); // the slave's, request by request in turn
    QTest::addColumn<int>("waitMs");          // ours, for each attempt
    QTest::addColumn<int>("reads");
    const std::pair<Transport, const char *> transports[] = {
        {Transport::Pty, "pty"}, {Transport::Tcp, "tcp"}, {Transport::Paced, "paced"}};
    for (const auto &[transport, name] : transports) {
        const auto row = [name](const char *what) -> QTestData & {
            return QTest::addRow("%s: %s", name, what);
        };
        row("at once, wait 100") << transport << QList<int>{0} << 100 << 4;
        row("20 ms, wait 50") << transport << QList<int>{20} << 50 << 4;
        row("20 ms, wait 10") << transport << QList<int>{20} << 10 << 4;
        row("120 ms, wait 300") << transport << QList<int>{120} << 300 << 4;
        row("120 ms, wait 50") << transport << QList<int>{120} << 50 << 4;
        row("270 ms, wait 500") << transport << QList<int>{270} << 500 << 4;
        row("270 ms, wait 100") << transport << QList<int>{270} << 100 << 4;
        // A drive whose timing wanders, some replies within the wait and some after it.
        row("0/20/120/270 in turn, wait 100")
            << transport << QList<int>{0, 20, 120, 270} << 100 << 8;
    }
}

// Every reply time lies at the slave's delay (a little after it: the slave and the kernel take
// their turn), none below it and none below zero; on the paced line the request's wire time
// comes first, as the slave takes the request in at the baud rate, and the tester on a pty
// counts from the hand-over. A reply after the wait is a late reply with that same true time,
// the attempt after it is as clean as the first, and the suggested Response Delay would catch
// the slowest reply.
void TestLineTruthPty::replyTimesAgainstAKnownDelay() {
    QFETCH(Transport, transport);
    QFETCH(QList<int>, delaysMs);
    QFETCH(int, waitMs);
    QFETCH(int, reads);
    const bool tcp = transport == Transport::Tcp;
    const QString log = dir_.filePath(QStringLiteral("slave.log"));
    QFile::remove(log);
    SimulatedSlave slave(tcp ? QString() : link_, log);
    QStringList switches{"--set", "0=0x1234", "--delay-pattern", PatternText(delaysMs)};
    if (tcp)
        switches << "--tcp"
                 << "0";
    if (transport == Transport::Paced)
        switches << "--baud" << QString::number(PacedBaud);
    QVERIFY(slave.Start(switches));
    QVERIFY(MapComPorts({{1, tcp ? slave.PtyPath() : link_}}));
    std::vector<TrafficMicros> times;
    const auto run = [&](auto &master) {
        QVERIFY(master.session.Link().Online());
        // The paced slave takes the request in at the wire time before its delay begins; a first
        // reply byte goes out once its own character time has passed.
        LineSettings line;
        line.baud = PacedBaud;
        const double wireMs =
            transport == Transport::Paced
                ? std::chrono::duration<double, std::milli>(WireTime(8, line)).count()
                : 0.0;
        const double slackMs = transport == Transport::Paced ? 0.3 : 0.2;
        for (int i = 0; i < reads; ++i)
            QCOMPARE(master.Read(0).has_value(), delaysMs[i % delaysMs.size()] < waitMs);
        const QList<TrafficRecord> records = master.Records();
        QCOMPARE(records.size(), reads);
        // Each reply is held to the slave's delay; the paced slave's own pacing sleeps late on a
        // loaded machine, so there it is held to the slave's account of each reply, from its log,
        // which is never below the delay.
        QList<double> reference;
        for (int i = 0; i < reads; ++i)
            reference << delaysMs[i % delaysMs.size()];
        if (transport == Transport::Paced) {
            QTRY_COMPARE_WITH_TIMEOUT(SlaveReplyTimes(slave.Log()).size(), reads, 5000);
            reference = SlaveReplyTimes(slave.Log());
        }
        QList<double> errors;
        for (int i = 0; i < reads; ++i) {
            const TrafficRecord &record = records[i];
            const int delayMs = delaysMs[i % delaysMs.size()];
            QCOMPARE(record.cause, delayMs > waitMs ? TrafficCause::LateReply : TrafficCause::Ok);
            QVERIFY2(record.replyTime.has_value(), qPrintable(record.detail));
            QCOMPARE(record.replyTimeSource, ReplyTimeSource::Handed);
            const double ms = Ms(*record.replyTime) - wireMs;
            const QString what = QStringLiteral("reply %1: %2 ms for %3 (slave's delay %4)")
                                     .arg(i)
                                     .arg(ms)
                                     .arg(reference[i])
                                     .arg(delayMs);
            QVERIFY2(ms >= delayMs - slackMs && ms >= reference[i] - slackMs, qPrintable(what));
            QVERIFY2(ms < reference[i] + 50, qPrintable(what));
            errors << ms - reference[i];
            times.push_back(*record.replyTime);
        }
        // Within a millisecond on a quiet machine (bench/ has the figures); a test run beside
        // builds and other tests on two cores is given five, for the event loop's turns under load.
        const double median = Median(errors);
        QVERIFY2(median <= 5.0, qPrintable(QStringLiteral("median error %1 ms").arg(median)));
    };
    {
        LineMaster master(std::chrono::milliseconds(waitMs), 1000ms, PacedBaud);
        run(master);
    }
    if (QTest::currentTestFailed())
        return;
    const auto figures = SummarizeReplyTimes(times);
    QVERIFY(figures.has_value());
    const int slowest = *std::max_element(delaysMs.begin(), delaysMs.end());
    QVERIFY2(ReplyWait(figures->suggestedDelay) >= std::chrono::milliseconds(slowest),
             qPrintable(QStringLiteral("suggested %1").arg(figures->suggestedDelay.count())));
}

// The slave answers 300 ms after each request; our wait is 50 ms and we listen no longer. The
// reply to the read of register 5 comes while the program does not serve its loop, as between
// two runs of the command line, and waits in the driver. The read of register 7 after it gets
// its own value, never register 5's, and its record says what was kept apart.
void TestLineTruthPty::replyWaitingBeforeARequestIsNeverItsReply() {
    SimulatedSlave slave(link_);
    QVERIFY(slave.Start({"--set", "5=505", "--set", "7=707", "--delay-ms", "300"}));
    QVERIFY(MapComPorts({{1, link_}}));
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
    QVERIFY(MapComPorts({{1, link_}}));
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
