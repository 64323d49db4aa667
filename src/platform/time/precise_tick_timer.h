#pragma once
// The production tick source. On Linux a timerfd (CLOCK_MONOTONIC, periodic in the kernel, so
// ticks do not drift with the time it takes to serve them) read through a QSocketNotifier on the
// GUI thread: each expiration raises Timer() from the event loop. Elsewhere a precise QTimer,
// its missed ticks counted against the steady clock.

#include "platform/time/tick_timer.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
class QSocketNotifier;
#else
#include <QTimer>
#include <chrono>
#endif

class PreciseTickTimer : public TickTimer {
    Q_OBJECT
public:
    // After a stall (a suspended process, a starved thread) the kernel reports many expirations
    // at once. Only a few are raised: a burst of the whole backlog would count a watchdog period
    // out before the reply that arrived meanwhile is looked at. A short delay under load is
    // made up in full up to CatchUpWindow, so fast ticks keep their pace; never more than
    // MaxCatchUpTicks of a slower timer.
    static constexpr int MaxCatchUpTicks = 4;
    static constexpr std::chrono::milliseconds CatchUpWindow{10};
    // How many missed ticks one wake-up raises at most at the present interval.
    int CatchUpLimit() const;

    explicit PreciseTickTimer(std::chrono::milliseconds interval, QObject *parent = nullptr);
    ~PreciseTickTimer() override;

    void SetInterval(std::chrono::milliseconds interval) override;
    void SetFineInterval(std::chrono::microseconds interval) override;
    std::chrono::milliseconds Interval() const override { return interval_; }
    void SetEnabled(bool enabled) override;
    bool Enabled() const override { return enabled_; }
    // On Linux the kernel keeps counting the interval while the notifier sleeps, so skipped
    // ticks cost no wake-up and the phase is kept; elsewhere the timer still wakes, and the
    // ticks are counted but not raised.
    void SetTicksWanted(bool wanted) override;
    void DropPendingTicks() override;

private:
    void Arm();
    std::chrono::microseconds Period() const;
    void OnExpired();

    std::chrono::milliseconds interval_;
    std::chrono::microseconds fine_{0}; // what the timer runs at; 0: interval_
    bool enabled_ = false;
    bool wanted_ = true;
#ifdef Q_OS_LINUX
    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
#else
    QTimer timer_;
    std::chrono::steady_clock::time_point next_; // when the next tick is due
#endif
};
