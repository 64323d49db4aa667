// The repeat test's engine side on real transactions: the command repeater the Traffic window
// drives, its command runner with the production serial component and timers on a
// pseudo-terminal, and the simulated slave behind it playing a known series of faults and
// delays. What the records count by cause is what the slave did; Stop ends a run with the
// attempt under way, and no request goes out after it.

#include "engine_harness.h"
#include "port_map.h"
#include "simulated_slave.h"

#include "app/commands/command_repeater.h"
#include "app/commands/command_runner.h"
#include "modbus/traffic/traffic_statistics.h"
#include "modbus/traffic/traffic_store.h"
#include "platform/ports/qt_com_port.h"
#include "settings/comm_settings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(CommandKind)

namespace {

// Response Delay 10: each attempt waits 100 ms for its reply.
constexpr int ResponseDelay = 10;
constexpr std::chrono::milliseconds LateWindow{300};

// What the Traffic window's repeat test runs on: the tester's runner and repeater, without a
// window, on Com1.
struct RepeatOnLine {
    RepeatOnLine() = default;
    ~RepeatOnLine() {
        if (runner.Session().Link().Online())
            runner.Session().Link().Close();
    }
    RepeatOnLine(const RepeatOnLine &) = delete;
    RepeatOnLine &operator=(const RepeatOnLine &) = delete;

    // The last test command, as a test button leaves it for the repeat test.
    void LastCommand(CommandKind kind) {
        TCommSettings line = DefaultCommSettings();
        line.ResponseDelay = ResponseDelay;
        line.TransmissionDelay = 0;
        repeater.SetLastCommand(line, {kind, 5, 505, 506}, 1);
    }

    QMap<QString, int> CountsByCause() const {
        TrafficTally tally;
        const TrafficStore &store = runner.Session().Records();
        for (auto k = store.FirstSequence(); k < store.EndSequence(); ++k)
            tally.Add(store.At(k));
        const TrafficSummary summary = tally.Result();
        QMap<QString, int> counts;
        for (int cause = 0; cause < TrafficCauseCount; ++cause)
            if (const auto n = summary.Count(static_cast<TrafficCause>(cause)); n > 0)
                counts.insert(QString::fromLatin1(CauseId(static_cast<TrafficCause>(cause))),
                              static_cast<int>(n));
        return counts;
    }
    int Attempts() const {
        TrafficTally tally;
        const TrafficStore &store = runner.Session().Records();
        for (auto k = store.FirstSequence(); k < store.EndSequence(); ++k)
            tally.Add(store.At(k));
        // A stopped attempt went out too; the statistics only count it apart.
        const TrafficSummary summary = tally.Result();
        return static_cast<int>(summary.attempts + summary.Count(TrafficCause::Stopped));
    }

    QtComPort port;
    FakeLinkHost linkHost;
    RecordingEngineHost engineHost;
    CommandRunner runner{port, linkHost, engineHost};
    CommandRepeater repeater{runner};
};

int RequestsLogged(const QString &log) {
    return static_cast<int>(log.count(QStringLiteral(" rx ")));
}

using Counts = QMap<QString, int>;

} // namespace

class TestRepeatTestPty : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void countsByCause_data();
    void countsByCause();
    void stopEndsARunUntilStop_data();
    void stopEndsARunUntilStop();

private:
    QString NextLog() { return dir_.filePath(QStringLiteral("slave-%1.log").arg(++logs_)); }

    QTemporaryDir dir_;
    QString link_;
    int logs_ = 0;
};

void TestRepeatTestPty::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
    link_ = dir_.filePath(QStringLiteral("com1"));
    QVERIFY(MapComPorts({{1, link_}}));
}

void TestRepeatTestPty::countsByCause_data() {
    QTest::addColumn<CommandKind>("kind");
    QTest::addColumn<QStringList>("script"); // what the slave does with request n
    QTest::addColumn<Counts>("counts");      // the records by cause once the run has ended

    QTest::newRow("read, a fault of every kind")
        << CommandKind::Read
        << QStringList{"ok",      "silent",           "bad-crc",      "ok", "wrong-address",
                       "short 3", "exception-code 2", "delay-ms 160", "ok", "wrong-function"}
        << Counts{{"ok", 3},          {"no-reply", 1},  {"bad-crc", 1},    {"wrong-address", 1},
                  {"short-reply", 1}, {"exception", 1}, {"late-reply", 1}, {"wrong-function", 1}};
    QTest::newRow("06h write, a drive that answers late now and then")
        << CommandKind::Write
        << QStringList{"delay-ms 150", "ok", "delay-ms 200", "delay-ms 40", "wrong-register", "ok"}
        << Counts{{"ok", 3}, {"late-reply", 2}, {"wrong-field", 1}};
    QTest::newRow("10h write of two, all well")
        << CommandKind::WriteTwo << QStringList{"ok", "ok", "ok", "ok"} << Counts{{"ok", 4}};
}

// One request per repetition, no retries and no dialog; every attempt a record with the cause
// of what the slave did, a late reply named late and the attempt after it clean.
void TestRepeatTestPty::countsByCause() {
    QFETCH(CommandKind, kind);
    QFETCH(QStringList, script);
    const QString scriptPath = dir_.filePath(QStringLiteral("script-%1").arg(logs_ + 1));
    QFile file(scriptPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script.join(u'\n').toLatin1() + '\n');
    file.close();
    SimulatedSlave slave(link_, NextLog());
    QVERIFY(slave.Start({"--set", "5=0x1234", "--script", scriptPath}));

    RepeatOnLine rig;
    rig.LastCommand(kind);
    QVERIFY(rig.repeater.CanStart());
    QSignalSpy progress(&rig.repeater, &RepeatTestRunner::Progress);
    QSignalSpy finished(&rig.repeater, &RepeatTestRunner::Finished);
    QSignalSpy running(&rig.repeater, &CommandRepeater::RunningChanged);
    const int count = static_cast<int>(script.size());
    rig.repeater.Start(count, 0ms, LateWindow);

    QCOMPARE(finished.size(), 1);
    QCOMPARE(running.size(), 2);
    QVERIFY(!rig.repeater.Running());
    QCOMPARE(progress.size(), count);
    QCOMPARE(progress.last(), (QList<QVariant>{count, count}));
    QTRY_COMPARE(RequestsLogged(slave.Log()), count);
    QCOMPARE(rig.Attempts(), count);
    QTEST(rig.CountsByCause(), "counts");
    QVERIFY(rig.engineHost.dialogs.isEmpty());
    QCOMPARE(rig.runner.Session().Retry().policy.silentRetries, RetryPolicy{}.silentRetries);
}

void TestRepeatTestPty::stopEndsARunUntilStop_data() {
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<bool>("betweenRepetitions"); // else while a reply is awaited
    QTest::newRow("answering slave, after the fifth") << QStringList{"--delay-ms", "20"} << true;
    QTest::newRow("silent slave, in the middle of a wait") << QStringList{"--silent"} << false;
}

// A run "until Stop" (count 0) ends on Stop with the attempt under way: Finished comes once, the
// port serves commands again, and the slave has had no request after the Stop.
void TestRepeatTestPty::stopEndsARunUntilStop() {
    QFETCH(QStringList, switches);
    QFETCH(bool, betweenRepetitions);
    SimulatedSlave slave(link_, NextLog());
    QVERIFY(slave.Start(switches));
    RepeatOnLine rig;
    rig.LastCommand(CommandKind::Read);
    QSignalSpy finished(&rig.repeater, &RepeatTestRunner::Finished);
    int requestsAtStop = -1;
    int doneAtStop = -1;
    int done = 0;
    const auto stop = [&] {
        rig.repeater.Stop();
        requestsAtStop = RequestsLogged(slave.Log());
        doneAtStop = done;
    };
    QObject::connect(&rig.repeater, &RepeatTestRunner::Progress, &rig.repeater, [&](int n, int) {
        done = n;
        if (betweenRepetitions && n == 5)
            stop();
        // Half-way through the wait of the third attempt (the second's late window has run out).
        if (!betweenRepetitions && n == 2)
            QTimer::singleShot(ResponseDelay * 10 / 2, &rig.repeater, stop);
    });
    rig.repeater.Start(0, 0ms, LateWindow);

    QCOMPARE(finished.size(), 1);
    QVERIFY(!rig.repeater.Running());
    QVERIFY(requestsAtStop > 0);
    QCOMPARE(done, betweenRepetitions ? doneAtStop : doneAtStop + 1);
    QTest::qWait(3 * ResponseDelay * 10);
    QCOMPARE(RequestsLogged(slave.Log()), requestsAtStop);
    QCOMPARE(rig.Attempts(), done);
    QCOMPARE(RequestsLogged(slave.Log()), done);
    QVERIFY(rig.repeater.CanStart());
}

QTEST_MAIN(TestRepeatTestPty)
#include "test_repeat_test_pty.moc"
