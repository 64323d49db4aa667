// The traffic recorder end to end: the production serial component on a pseudo-terminal, the
// real tick timers, and the simulated slave misbehaving by its switches. Each row makes the
// slave (or the tester's settings) produce one cause, and the record in the session's store must
// name it. One attempt per transaction, so each failure leaves one record.
//
// line-errors cannot come from a pty: the kernel refuses TIOCGICOUNT there, so the port has no
// counters to read. test_attempt_recorder covers it with scripted counters.

#include "engine_harness.h"
#include "engine_on_line.h"
#include "port_map.h"

#include "simulated_slave.h"

#include "link/link_timers.h"
#include "link/port_control.h"
#include "modbus/attempt_recorder.h"
#include "modbus/master_session.h"
#include "modbus/reply_checks.h"
#include "modbus/traffic/traffic_store.h"
#include "platform/ports/qt_com_port.h"
#include "settings/comm_settings.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(Request)

namespace {

using namespace std::chrono_literals;

constexpr auto ResponseDelay = 20ms;
constexpr int Bound = 5000; // ms

// The error dialog stays open this long, pumping as a modal dialog does; 0: no dialog at all.
class DialogHost : public RecordingEngineHost {
public:
    int openMs = 0;

    CheckOutcome ShowCommError(const QString &message, ErrorDialogMode mode) override {
        RecordingEngineHost::ShowCommError(message, mode);
        QTest::qWait(openMs);
        return Abort;
    }
};

struct Master : EngineOnLine<QtComPort, DialogHost> {
    explicit Master(std::int32_t baud)
        : EngineOnLine(ResponseDelay, [baud](QtComPort &line) { line.SetBaud(baud); }) {}
};

QStringList CausesIn(const TrafficStore &store) {
    QStringList causes;
    for (auto k = store.FirstSequence(); k < store.EndSequence(); ++k)
        causes << QString::fromLatin1(CauseId(store.At(k).cause));
    return causes;
}

} // namespace

class TestTrafficPty : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cause_data();
    void cause();

private:
    QTemporaryDir dir_;
    QString link_;
};

void TestTrafficPty::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
    link_ = dir_.filePath(QStringLiteral("com1"));
    QVERIFY(MapComPorts({{1, link_}}));
}

void TestTrafficPty::cause_data() {
    QTest::addColumn<Request>("request");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<bool>("suppression");
    QTest::addColumn<int>("dialogMs"); // 0: no dialog, the transaction ends at once
    QTest::addColumn<bool>("offline");
    QTest::addColumn<QStringList>("causes"); // every record, in order
    QTest::addColumn<QString>("detail");     // a pattern the first record's detail matches

    using S = QStringList;
    const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
    // The slave paces the line at the tester's baud rate, so the reply time is a real one.
    const S paced{"--baud", "19200"};

    row("ok") << Request::Read << paced << false << 0 << false << S{"ok"} << QString();
    row("no-reply") << Request::Read << S{"--silent"} << false << 0 << false << S{"no-reply"}
                    << "within (1[6-9][0-9]|2[0-4][0-9])\\.[0-9] ms \\(Response Delay 20\\)";
    row("echo-only") << Request::Read << S{"--echo", "--silent"} << false << 0 << false
                     << S{"echo-only"} << "no device";
    row("echo-only, a reply followed") << Request::Read << S{"--echo"} << false << 300 << false
                                       << S{"echo-only"} << "a reply followed";
    row("no-echo") << Request::Read << S{} << true << 0 << false << S{"no-echo"} << "untick";
    // The first byte is waited for one watchdog period, 10 ticks of the response delay; the
    // timer runs on, so the first tick comes up to one tick early, and the record states the
    // wait that ran, measured: eight to ten ticks and what the loop adds (a tick the loop was
    // late for counts at once), never the nominal 200 ms.
    row("late-reply") << Request::Read << S{"--delay-ms", "300"} << false << 600 << false
                      << S{"late-reply"} << "the wait was (1[6-9][0-9]|2[0-4][0-9])\\.[0-9] ms";
    row("short-reply") << Request::Read << S{"--short", "3"} << false << 0 << false
                       << S{"short-reply"} << "3 of 7";
    row("bad-crc") << Request::Read << S{"--bad-crc"} << false << 0 << false << S{"bad-crc"}
                   << "expected B533";
    row("wrong-address") << Request::Read << S{"--wrong-address"} << false << 0 << false
                         << S{"wrong-address"} << "got 2, expected 1";
    row("wrong-function") << Request::Read << S{"--wrong-function"} << false << 0 << false
                          << S{"wrong-function"} << "got 04, expected 03";
    row("wrong-field, byte count") << Request::Read << S{"--wrong-count"} << false << 0 << false
                                   << S{"wrong-field"} << "got 3, expected 2";
    row("wrong-field, register") << Request::WriteSingle << S{"--wrong-register"} << false << 0
                                 << false << S{"wrong-field"} << "got 2, expected 1";
    row("exception to a write") << Request::WriteMulti << S{"--exception-code", "4"} << false << 0
                                << false << S{"exception"} << "04 Server Device Failure";
    row("exception to a read") << Request::Read << S{"--illegal", "0"} << false << 0 << false
                               << S{"exception"} << "02 Illegal Data Address";
    row("port-offline") << Request::Read << S{} << false << 0 << true << S{"port-offline"}
                        << "not open";
    row("unsolicited") << Request::Read << S{"--noise", "3", "--noise-after-ms", "50"} << false << 0
                       << false << S{"ok", "unsolicited"} << QString();
}

void TestTrafficPty::cause() {
    QFETCH(Request, request);
    QFETCH(QStringList, switches);
    QFETCH(QStringList, causes);
    QFETCH(QString, detail);

    SimulatedSlave slave(link_,
                         dir_.filePath(QStringLiteral("%1.log").arg(QTest::currentDataTag())));
    QVERIFY(slave.Start(QStringList{"--set", "0=0x1234"} + switches));
    Master master(19200);
    QVERIFY(master.session.Link().Online());
    QFETCH(int, dialogMs);
    master.engineHost.openMs = dialogMs;
    master.session.Retry().policy = {0, dialogMs > 0};
    QFETCH(bool, suppression);
    master.session.SetEchoSuppression(suppression);
    QFETCH(bool, offline);
    if (offline)
        master.session.Link().Close();

    std::uint16_t value = 0;
    TransactionFor(master.session, request, value);

    const TrafficStore &store = master.session.Records();
    QTRY_COMPARE_WITH_TIMEOUT(int(store.Size()), int(causes.size()), Bound);
    QTest::qWait(100); // nothing more comes
    QCOMPARE(CausesIn(store), causes);
    const TrafficRecord &record = store.At(store.FirstSequence());
    QVERIFY2(QRegularExpression(detail).match(record.detail).hasMatch(), qPrintable(record.detail));
    QCOMPARE(int(record.attempt), 1);
    QCOMPARE(record.request, RequestFrame(request));
    QVERIFY(!record.lineErrors); // a pty has no counters
    if (record.cause == TrafficCause::Ok) {
        QCOMPARE(record.received, GoodReply(request));
        QVERIFY(record.replyTime);
    }
    // On the paced line the slave answers one character time after the request's end on the
    // wire; the tester computes that end at its own baud rate. Unpaced, the pty brings the
    // reply before the request could have left, and the reply time is below zero.
    if (record.cause == TrafficCause::Ok && switches.contains(QStringLiteral("--baud"))) {
        QVERIFY2(record.replyTime->count() >= 0 && record.replyTime->count() < 200'000,
                 qPrintable(QString::number(record.replyTime->count())));
    }
    if (record.cause == TrafficCause::LateReply) {
        QVERIFY(record.replyTime);
        QVERIFY2(record.replyTime->count() >= 250'000,
                 qPrintable(QString::number(record.replyTime->count())));
    }
    if (causes.contains(QStringLiteral("unsolicited")))
        QCOMPARE(store.At(store.EndSequence() - 1).received.size(), 3);
}

QTEST_GUILESS_MAIN(TestTrafficPty)
#include "test_traffic_pty.moc"
