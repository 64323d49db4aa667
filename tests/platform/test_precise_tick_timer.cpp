// The production tick source: ticks come through the event loop on the GUI thread, stop when
// disabled, and after a stall only a few of the missed ones are raised.

#include "platform/time/precise_tick_timer.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <thread>

using namespace std::chrono_literals;

class TestPreciseTickTimer : public QObject {
    Q_OBJECT

private slots:
    void ticksArriveOnTheGuiThread();
    void disabledTimerIsSilent();
    void stallRaisesAtMostAFewTicks_data();
    void stallRaisesAtMostAFewTicks();
    void reenablingDropsMissedTicks();
    void intervalKeptAndAtLeastOneMillisecond();
};

void TestPreciseTickTimer::ticksArriveOnTheGuiThread() {
    PreciseTickTimer timer(5ms);
    QVERIFY(!timer.Enabled());
    QThread *tickThread = nullptr;
    connect(&timer, &TickTimer::Timer, this,
            [&tickThread] { tickThread = QThread::currentThread(); });
    QSignalSpy ticks(&timer, &TickTimer::Timer);
    timer.SetEnabled(true);
    QVERIFY(timer.Enabled());
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, 5000);
    QCOMPARE(tickThread, QThread::currentThread());
}

void TestPreciseTickTimer::disabledTimerIsSilent() {
    PreciseTickTimer timer(1ms);
    QSignalSpy ticks(&timer, &TickTimer::Timer);
    QTest::qWait(30);
    QCOMPARE(ticks.count(), 0); // never enabled
    timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 1, 5000);
    timer.SetEnabled(false);
    const qsizetype before = ticks.count();
    QTest::qWait(30);
    QCOMPARE(ticks.count(), before);
}

// A thread that does not pump for 80 ms has missed dozens of ticks; raising them all at once
// would count out any watchdog before the bytes that came meanwhile are seen. Fast ticks make
// up the last 10 ms, slower ones at most four ticks.
void TestPreciseTickTimer::stallRaisesAtMostAFewTicks_data() {
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("raised");
    QTest::newRow("1 ms") << 1 << 10;
    QTest::newRow("2 ms") << 2 << 5;
    QTest::newRow("5 ms, the shortest watchdog") << 5 << 4;
}

void TestPreciseTickTimer::stallRaisesAtMostAFewTicks() {
    QFETCH(int, intervalMs);
    QFETCH(int, raised);
    PreciseTickTimer timer(std::chrono::milliseconds{intervalMs});
    QCOMPARE(timer.CatchUpLimit(), raised);
    QSignalSpy ticks(&timer, &TickTimer::Timer);
    timer.SetEnabled(true);
    std::this_thread::sleep_for(80ms); // the stall itself is what is tested
    QCoreApplication::processEvents();
    QCOMPARE(ticks.count(), raised);
}

void TestPreciseTickTimer::reenablingDropsMissedTicks() {
    PreciseTickTimer timer(1ms);
    QSignalSpy ticks(&timer, &TickTimer::Timer);
    timer.SetEnabled(true);
    std::this_thread::sleep_for(20ms);
    timer.SetEnabled(false);
    timer.SetEnabled(true);
    timer.SetInterval(1000ms); // the first tick of the new setting is a second away
    QCoreApplication::processEvents();
    QCOMPARE(ticks.count(), 0);
}

void TestPreciseTickTimer::intervalKeptAndAtLeastOneMillisecond() {
    PreciseTickTimer timer(25ms);
    QCOMPARE(timer.Interval(), 25ms);
    timer.SetInterval(2000ms);
    QCOMPARE(timer.Interval(), 2000ms);
    timer.SetInterval(0ms);
    QCOMPARE(timer.Interval(), 1ms);
}

QTEST_GUILESS_MAIN(TestPreciseTickTimer)
#include "test_precise_tick_timer.moc"
