/*
 * Feeds the ticks of three timers into one TickWaits, which does the counting. Both constructors
 * pass through Bind, and a changed watchdog interval goes to the timer and to the waits alike, so
 * that both reckon with the same tick length.
 */
#include "link/link_timers.h"

#include "platform/time/precise_tick_timer.h"

LinkTimers::LinkTimers(QObject *parent)
    : LinkTimers(new PreciseTickTimer(DelayInterval), new PreciseTickTimer(SendInterval),
                 new PreciseTickTimer(WatchdogStartInterval), parent) {
    waits_.SetTicksOnTheClock(true);
}

LinkTimers::LinkTimers(TickTimer *delay, TickTimer *delayTimer2, TickTimer *watchdogTimer,
                       QObject *parent)
    : QObject(parent), delay_(delay), delayTimer2_(delayTimer2), watchdogTimer_(watchdogTimer) {
    Bind();
}

void LinkTimers::Bind() {
    // As children of this object the timers are deleted with it, the injected ones too.
    for (TickTimer *timer : {delay_, delayTimer2_, watchdogTimer_})
        timer->setParent(this);
    connect(delay_, &TickTimer::Timer, this, [this] { waits_.DelayTick(); });
    connect(delayTimer2_, &TickTimer::Timer, this, [this] { waits_.SendTick(); });
    connect(watchdogTimer_, &TickTimer::Timer, this, [this] { waits_.WatchdogTick(); });
    // Set here as well because injected timers may come with other intervals.
    delay_->SetInterval(DelayInterval);
    delayTimer2_->SetInterval(SendInterval);
    watchdogTimer_->SetInterval(WatchdogStartInterval);
    for (TickTimer *timer : {delay_, delayTimer2_, watchdogTimer_})
        timer->SetEnabled(true);
    waits_.SetSources(delay_, delayTimer2_, watchdogTimer_);
}

void LinkTimers::SetWatchdogInterval(std::chrono::milliseconds interval) {
    watchdogTimer_->SetEnabled(false);
    watchdogTimer_->SetInterval(interval);
    watchdogTimer_->SetEnabled(true);
    // With 10 ms ticks the period is 100 ms.
    watchdogPeriod_ = interval * WatchdogPeriodTicks;
    waits_.SetWatchdogTickInterval(interval);
}

void LinkTimers::SetWatchdogPeriod(std::chrono::microseconds period) {
    watchdogTimer_->SetEnabled(false);
    // The division drops a remainder: 25005 µs gives ticks of 2500 µs, while watchdogPeriod_ keeps
    // 25005.
    watchdogTimer_->SetFineInterval(period / WatchdogPeriodTicks);
    watchdogTimer_->SetEnabled(true);
    watchdogPeriod_ = period;
    waits_.SetWatchdogTickInterval(period / WatchdogPeriodTicks);
}

void LinkTimers::RestartWatchdogPhase() {
    watchdogTimer_->SetEnabled(false);
    watchdogTimer_->SetEnabled(true);
}
