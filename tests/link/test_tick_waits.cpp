// Tick counting, the cooperative waits and the watchdog, driven by manual tick sources so every
// count is exact: each pump of a wait delivers one tick of each attached timer.

#include "manual_tick_timer.h"
#include "pump_ticker.h"

#include "link/link_timers.h"
#include "link/tick_waits.h"

#include <QMetaObject>
#include <QtTest>
#include <memory>

class TestTickWaits : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startUpStateEndsOnFirstTick();
    void waitEndsOnTargetTick_data();
    void waitEndsOnTargetTick();
    void ticksWhileIdleChangeNothing();
    void sendWaitEndsEarlyOnCondition_data();
    void sendWaitEndsEarlyOnCondition();
    void innerWaitSharesTheCount_data();
    void innerWaitSharesTheCount();
    void waitsOfTheTwoTimersAreIndependent();

    void watchdogRunsOutOnTenthTick();
    void watchdogStartsRunningAtStartUp();
    void restartOnExpiredWatchdog();
    void restartSevenTicksIntoPeriod();
    void restartInsideWaitRestartsItsPeriod();
    void intervalChangeKeepsTheCount();
    void timersEnabledFromConstruction();

private:
    void FireAndPump(ManualTickTimer *timer, int ticks);
    // The waits the timers count for.
    TickWaits &Waits() { return timers_->Waits(); }

    ManualTickTimer *delay_ = nullptr;
    ManualTickTimer *send_ = nullptr;
    ManualTickTimer *watchdog_ = nullptr;
    std::unique_ptr<LinkTimers> timers_;
    std::unique_ptr<PumpTicker> ticker_;
};

void TestTickWaits::init() {
    delay_ = new ManualTickTimer;
    send_ = new ManualTickTimer;
    watchdog_ = new ManualTickTimer;
    timers_ = std::make_unique<LinkTimers>(delay_, send_, watchdog_);
    ticker_ = std::make_unique<PumpTicker>();
}

void TestTickWaits::cleanup() {
    ticker_.reset();
    timers_.reset();
}

// Fires ticks outside any wait and lets each one through the event loop.
void TestTickWaits::FireAndPump(ManualTickTimer *timer, int ticks) {
    for (int i = 0; i < ticks; ++i) {
        timer->Fire();
        QCoreApplication::processEvents();
    }
}

void TestTickWaits::startUpStateEndsOnFirstTick() {
    // All zero at start: each wait timer counts towards a target of 0, so its first tick
    // puts it at rest.
    QVERIFY(!Waits().Delay().done);
    QVERIFY(!Waits().Send().done);
    FireAndPump(delay_, 1);
    FireAndPump(send_, 1);
    QVERIFY(Waits().Delay().done);
    QVERIFY(Waits().Send().done);
    QCOMPARE(Waits().Delay().count, 0);
    QCOMPARE(Waits().Send().count, 0);
}

void TestTickWaits::waitEndsOnTargetTick_data() {
    QTest::addColumn<bool>("sendTimer");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("expectedTicks");
    QTest::newRow("WaitDelayTicks(0) like 1") << false << 0 << 1;
    QTest::newRow("WaitDelayTicks(1)") << false << 1 << 1;
    QTest::newRow("WaitDelayTicks(5)") << false << 5 << 5;
    QTest::newRow("WaitSendTicks(0)") << true << 0 << 1;
    QTest::newRow("WaitSendTicks(100)") << true << 100 << 100;
    QTest::newRow("WaitSendTicks(65535)") << true << 65535 << 65535;
}

void TestTickWaits::waitEndsOnTargetTick() {
    QFETCH(bool, sendTimer);
    QFETCH(int, ticks);
    QFETCH(int, expectedTicks);
    FireAndPump(delay_, 1); // out of the start-up state
    FireAndPump(send_, 1);
    ManualTickTimer *timer = sendTimer ? send_ : delay_;
    ticker_->Attach(timer);
    ticker_->Start();
    if (sendTimer)
        Waits().WaitSendTicks(static_cast<std::uint16_t>(ticks));
    else
        Waits().WaitDelayTicks(static_cast<std::uint16_t>(ticks));
    ticker_->Stop();
    QCOMPARE(ticker_->Delivered(timer), expectedTicks);
    // Back at rest: done, count reset, and the target left as the wait set it.
    QVERIFY(sendTimer ? Waits().Send().done : Waits().Delay().done);
    QCOMPARE(sendTimer ? Waits().Send().count : Waits().Delay().count, 0);
    QCOMPARE(sendTimer ? Waits().Send().target : Waits().Delay().target, ticks);
}

void TestTickWaits::sendWaitEndsEarlyOnCondition_data() {
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("holdsAtTick"); // -1: never
    QTest::addColumn<int>("expectedTicks");
    QTest::addColumn<bool>("looked");
    QTest::newRow("holds at once: no tick waited") << 10 << 0 << 0 << true;
    QTest::newRow("holds after 3 of 10") << 10 << 3 << 3 << true;
    QTest::newRow("never holds: all 10") << 10 << -1 << 10 << true;
    QTest::newRow("0 ticks: no look, no wait") << 0 << -1 << 0 << false;
}

void TestTickWaits::sendWaitEndsEarlyOnCondition() {
    QFETCH(int, ticks);
    QFETCH(int, holdsAtTick);
    QFETCH(int, expectedTicks);
    QFETCH(bool, looked);
    FireAndPump(send_, 1); // out of the start-up state
    ticker_->Attach(send_);
    ticker_->Start();
    int looks = 0;
    Waits().WaitSendTicksUnless(static_cast<std::uint16_t>(ticks), [&] {
        ++looks;
        return holdsAtTick >= 0 && ticker_->Delivered(send_) >= holdsAtTick;
    });
    ticker_->Stop();
    QCOMPARE(ticker_->Delivered(send_), expectedTicks);
    QCOMPARE(looks > 0, looked);
    // At rest afterwards, so later ticks count nothing and a later wait starts afresh.
    QVERIFY(Waits().Send().done);
    QCOMPARE(Waits().Send().count, 0);
    FireAndPump(send_, 3);
    QCOMPARE(Waits().Send().count, 0);
}

void TestTickWaits::ticksWhileIdleChangeNothing() {
    FireAndPump(delay_, 1);
    FireAndPump(send_, 1);
    // Targets of 7 and 9, left behind by two finished waits.
    ticker_->Attach(delay_);
    ticker_->Attach(send_);
    ticker_->Start();
    Waits().WaitDelayTicks(7);
    Waits().WaitSendTicks(9);
    ticker_->Stop();
    FireAndPump(delay_, 20);
    FireAndPump(send_, 20);
    QVERIFY(Waits().Delay().done);
    QVERIFY(Waits().Send().done);
    QCOMPARE(Waits().Delay().count, 0);
    QCOMPARE(Waits().Send().count, 0);
    QCOMPARE(Waits().Delay().target, 7);
    QCOMPARE(Waits().Send().target, 9);
}

// An event handler starts a second wait on the same timer while the first one counts: the inner
// wait replaces the target, the count goes on, and both return on the same tick.
void TestTickWaits::innerWaitSharesTheCount_data() {
    QTest::addColumn<int>("outerTicks");
    QTest::addColumn<int>("startInnerAfter");
    QTest::addColumn<int>("innerTicks");
    QTest::addColumn<int>("expectedTick");
    QTest::newRow("5 inside 5 after 3") << 5 << 3 << 5 << 5;
    QTest::newRow("0 inside 5 after 3") << 5 << 3 << 0 << 4;
    QTest::newRow("2 inside 5 after 3: target already passed, next tick") << 5 << 3 << 2 << 4;
    QTest::newRow("10 inside 2 after 1") << 2 << 1 << 10 << 10;
}

void TestTickWaits::innerWaitSharesTheCount() {
    QFETCH(int, outerTicks);
    QFETCH(int, startInnerAfter);
    QFETCH(int, innerTicks);
    QFETCH(int, expectedTick);
    FireAndPump(delay_, 1);
    ticker_->Attach(delay_);
    int innerReturnedAt = -1;
    connect(delay_, &TickTimer::Timer, this, [&] {
        if (ticker_->Delivered(delay_) != startInnerAfter)
            return;
        QMetaObject::invokeMethod(
            this,
            [&] {
                Waits().WaitDelayTicks(static_cast<std::uint16_t>(innerTicks));
                innerReturnedAt = ticker_->Delivered(delay_);
            },
            Qt::QueuedConnection);
    });
    ticker_->Start();
    Waits().WaitDelayTicks(static_cast<std::uint16_t>(outerTicks));
    ticker_->Stop();
    QCOMPARE(innerReturnedAt, expectedTick);
    QCOMPARE(ticker_->Delivered(delay_), expectedTick);
}

void TestTickWaits::waitsOfTheTwoTimersAreIndependent() {
    FireAndPump(delay_, 1);
    FireAndPump(send_, 1);
    ticker_->Attach(delay_);
    ticker_->Attach(send_);
    ticker_->Start();
    Waits().WaitSendTicks(3);
    ticker_->Stop();
    QCOMPARE(ticker_->Delivered(send_), 3);
    // The Delay ticks of the same pumps fell on an idle timer.
    QVERIFY(Waits().Delay().done);
    QCOMPARE(Waits().Delay().count, 0);
}

void TestTickWaits::watchdogRunsOutOnTenthTick() {
    Waits().RestartWatchdog();
    FireAndPump(watchdog_, 9);
    QVERIFY(!Waits().WatchdogExpired());
    QCOMPARE(Waits().Watchdog().count, 9);
    FireAndPump(watchdog_, 1);
    QVERIFY(Waits().WatchdogExpired());
    QCOMPARE(Waits().Watchdog().count, 0);
    FireAndPump(watchdog_, 25);
    QVERIFY(Waits().WatchdogExpired());
    QCOMPARE(Waits().Watchdog().count, 0);
}

void TestTickWaits::watchdogStartsRunningAtStartUp() {
    FireAndPump(watchdog_, 9);
    QVERIFY(!Waits().WatchdogExpired());
    FireAndPump(watchdog_, 1);
    QVERIFY(Waits().WatchdogExpired());
}

void TestTickWaits::restartOnExpiredWatchdog() {
    FireAndPump(watchdog_, 10);
    QVERIFY(Waits().WatchdogExpired());
    Waits().RestartWatchdog();
    QVERIFY(!Waits().WatchdogExpired());
    QCOMPARE(Waits().Watchdog().count, 0);
    FireAndPump(watchdog_, 9);
    QVERIFY(!Waits().WatchdogExpired());
    FireAndPump(watchdog_, 1);
    QVERIFY(Waits().WatchdogExpired());
}

void TestTickWaits::restartSevenTicksIntoPeriod() {
    Waits().RestartWatchdog();
    FireAndPump(watchdog_, 7);
    Waits().RestartWatchdog();
    FireAndPump(watchdog_, 9);
    QVERIFY(!Waits().WatchdogExpired()); // 16 ticks after the first start
    FireAndPump(watchdog_, 1);
    QVERIFY(Waits().WatchdogExpired()); // 10 after the restart, 17 after the first start
}

// A loop of the reply checks' kind, waiting for the watchdog, while an event handler restarts
// it 4 ticks in: the loop's period starts again from 0.
void TestTickWaits::restartInsideWaitRestartsItsPeriod() {
    ticker_->Attach(watchdog_);
    connect(watchdog_, &TickTimer::Timer, this, [this] {
        if (ticker_->Delivered(watchdog_) == 4)
            QMetaObject::invokeMethod(
                this, [this] { Waits().RestartWatchdog(); }, Qt::QueuedConnection);
    });
    Waits().RestartWatchdog();
    ticker_->Start();
    while (!Waits().WatchdogExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ticker_->Stop();
    QCOMPARE(ticker_->Delivered(watchdog_), 14);
}

void TestTickWaits::intervalChangeKeepsTheCount() {
    Waits().RestartWatchdog();
    FireAndPump(watchdog_, 4);
    timers_->SetWatchdogInterval(std::chrono::milliseconds{2000});
    QCOMPARE(watchdog_->Interval(), std::chrono::milliseconds{2000});
    QVERIFY(watchdog_->Enabled());
    QCOMPARE(Waits().Watchdog().count, 4);
    QVERIFY(!Waits().WatchdogExpired());
    FireAndPump(watchdog_, 5);
    QVERIFY(!Waits().WatchdogExpired());
    FireAndPump(watchdog_, 1);
    QVERIFY(Waits().WatchdogExpired());
}

void TestTickWaits::timersEnabledFromConstruction() {
    QVERIFY(delay_->Enabled());
    QVERIFY(send_->Enabled());
    QVERIFY(watchdog_->Enabled());
    QCOMPARE(delay_->Interval(), std::chrono::milliseconds{25});
    QCOMPARE(send_->Interval(), std::chrono::milliseconds{1});
    QCOMPARE(watchdog_->Interval(), std::chrono::milliseconds{10});
    QCOMPARE(timers_->Delay(), delay_);
    QCOMPARE(timers_->DelayTimer2(), send_);
    QCOMPARE(timers_->WatchdogTimer(), watchdog_);
}

QTEST_GUILESS_MAIN(TestTickWaits)
#include "test_tick_waits.moc"
