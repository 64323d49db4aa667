// The waits on the production tick sources after the thread could not run for a while (a busy
// machine, a slow opening, a long write). Ticks that fell due before a wait started belong to no
// wait: counted into the next one, they cut a reply's wait short, and a reply that came within
// the Response Delay was called missing. Every row stalls the thread first, then measures a wait
// against the least it may last; a busy machine only lengthens waits, so the bound holds there.

#include "link/link_timers.h"
#include "link/tick_waits.h"
#include "platform/time/message_pump.h"

#include <QElapsedTimer>
#include <QtTest>
#include <thread>

using namespace std::chrono_literals;

namespace {

enum class Wait { WatchdogFirst, WatchdogAfterAnEarlyEnd, Delay, Send };

constexpr auto Stall = 90ms;

} // namespace

Q_DECLARE_METATYPE(Wait)

class TestWaitsAfterStall : public QObject {
    Q_OBJECT

private slots:
    void staleTicksDoNotShortenAWait_data();
    void staleTicksDoNotShortenAWait();
};

void TestWaitsAfterStall::staleTicksDoNotShortenAWait_data() {
    QTest::addColumn<Wait>("wait");
    QTest::addColumn<int>("leastMs"); // the wait's ticks, less the first one, which may come early
    // A Response Delay of 20: ten ticks of 20 ms, from a session just built (the command line
    // sends at once).
    QTest::newRow("watchdog, first wait after start-up") << Wait::WatchdogFirst << 180;
    // The wait before it ended on its condition (the reply came), so the watchdog's ticks are
    // still wanted when the next one starts.
    QTest::newRow("watchdog, after a wait that ended early")
        << Wait::WatchdogAfterAnEarlyEnd << 180;
    QTest::newRow("Delay, four ticks of 25 ms") << Wait::Delay << 75;
    QTest::newRow("DelayTimer2, forty ticks of 1 ms") << Wait::Send << 39;
}

void TestWaitsAfterStall::staleTicksDoNotShortenAWait() {
    QFETCH(Wait, wait);
    QFETCH(int, leastMs);
    LinkTimers timers;
    timers.SetWatchdogPeriod(200ms);
    TickWaits &waits = timers.Waits();
    if (wait == Wait::WatchdogAfterAnEarlyEnd)
        waits.PumpUntilOrWatchdog([] { return true; }, [] { PumpMessages(); });

    std::this_thread::sleep_for(Stall);
    QElapsedTimer clock;
    clock.start();
    switch (wait) {
    case Wait::WatchdogFirst:
    case Wait::WatchdogAfterAnEarlyEnd:
        waits.PumpUntilOrWatchdog([] { return false; }, [] { PumpMessages(); });
        break;
    case Wait::Delay:
        waits.WaitDelayTicks(4);
        break;
    case Wait::Send:
        waits.WaitSendTicksUnless(40, [] { return false; });
        break;
    }
    const qint64 waitedMs = clock.elapsed();
    QVERIFY2(
        waitedMs >= leastMs,
        qPrintable(QStringLiteral("waited %1 ms, at least %2 due").arg(waitedMs).arg(leastMs)));
}

QTEST_GUILESS_MAIN(TestWaitsAfterStall)
#include "test_waits_after_stall.moc"
