// The repeat test's late window, set in the Traffic window, end to end: the real tester window
// offscreen with the production serial component and timers, the simulated slave on a
// pseudo-terminal answering each request of the run 300 ms after it, and a wait of 50 ms. A
// window long enough hears each reply as the late reply of its own attempt, with its true
// time; switched off or too short, the attempt stays without a reply.

#include "tester_on_line.h"

#include "simulated_slave.h"

#include "app/commands/command_repeater.h"
#include "app/traffic/traffic_window.h"
#include "modbus/master_session.h"
#include "modbus/traffic/traffic_store.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

using namespace std::chrono_literals;

constexpr auto ResponseDelay = 5ms; // a wait of 50 ms
constexpr auto SlaveDelay = 300ms;
constexpr int Bound = 5000; // ms

std::vector<TrafficRecord> Records(const TrafficStore &store) {
    std::vector<TrafficRecord> records;
    for (auto k = store.FirstSequence(); k < store.EndSequence(); ++k)
        records.push_back(store.At(k));
    return records;
}

QString Causes(const std::vector<TrafficRecord> &records) {
    QStringList causes;
    for (const TrafficRecord &record : records)
        causes << QString::fromLatin1(CauseId(record.cause));
    return causes.join(u' ');
}

} // namespace

class TestRepeatLateWindowPty : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lateRepliesHeardWithinTheWindow_data();
    void lateRepliesHeardWithinTheWindow();

private:
    QString Link() const { return dir_.filePath(QStringLiteral("com1")); }

    QTemporaryDir dir_;
    int logs_ = 0;
};

void TestRepeatLateWindowPty::initTestCase() {
    QVERIFY(dir_.isValid());
}

void TestRepeatLateWindowPty::lateRepliesHeardWithinTheWindow_data() {
    QTest::addColumn<int>("lateWindowMs"); // as typed into the field; -1 is "auto"
    QTest::addColumn<QString>("causes");   // of the run's two attempts, as the run ends
    QTest::newRow("1000 ms") << 1000 << "late-reply late-reply";
    QTest::newRow("auto: 1000 ms for a wait of 50 ms") << -1 << "late-reply late-reply";
    QTest::newRow("off") << 0 << "no-reply";
    QTest::newRow("shorter than the slave's delay") << 100 << "no-reply";
}

void TestRepeatLateWindowPty::lateRepliesHeardWithinTheWindow() {
    QFETCH(int, lateWindowMs);
    QFETCH(QString, causes);
    // The test button's read is answered at once; every request after it 300 ms late.
    const QString script = dir_.filePath(QStringLiteral("script-%1").arg(++logs_));
    QFile scriptFile(script);
    QVERIFY(scriptFile.open(QIODevice::WriteOnly));
    scriptFile.write("ok\n");
    scriptFile.close();
    SimulatedSlave slave(Link(), dir_.filePath(QStringLiteral("slave-%1.log").arg(logs_)));
    QVERIFY(slave.Start({QStringLiteral("--set"), QStringLiteral("0=0x1234"),
                         QStringLiteral("--script"), script, QStringLiteral("--delay-ms"),
                         QString::number(SlaveDelay.count())}));
    TesterOnLine tester(Link());
    QVERIFY(tester.Show(ResponseDelay));
    tester.Press(Button::Read);
    QCOMPARE(tester.dialogs, QStringList());

    Control<QPushButton>(*tester.window, "Traffic")->click();
    TrafficWindow *traffic = tester.window->TrafficView();
    QVERIFY(traffic);
    traffic->clearButton->click();
    traffic->repeatCount->setValue(2);
    traffic->repeatPause->setValue(0);
    traffic->lateWindow->setValue(lateWindowMs);
    QVERIFY(traffic->startButton->isEnabled());
    QElapsedTimer run;
    run.start();
    traffic->startButton->click(); // returns when the run has ended
    QVERIFY(!tester.window->Repeater()->Running());
    const qint64 runMs = run.elapsed();

    const auto records = Records(tester.window->Session().Records());
    QVERIFY2(Causes(records).startsWith(causes), qPrintable(Causes(records)));
    if (causes.startsWith(u"late-reply")) {
        QVERIFY(runMs >= 2 * SlaveDelay.count());
        for (const TrafficRecord &record : records) {
            QVERIFY(record.replyTime);
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(*record.replyTime);
            // A pty passes bytes on at once: the time is the slave's delay and the scheduling.
            QVERIFY2(ms >= SlaveDelay - 1ms && ms < SlaveDelay + 100ms,
                     qPrintable(QString::number(ms.count())));
            QCOMPARE(record.attempt, 1);
        }
    } else {
        // Nobody listened on long enough: the first attempt stays without a reply.
        QVERIFY(!records.front().replyTime);
    }
    QTRY_VERIFY_WITH_TIMEOUT(slave.Log().count(QStringLiteral(" rx ")) >= 3, Bound);
}

QTEST_MAIN(TestRepeatLateWindowPty)
#include "test_repeat_late_window_pty.moc"
