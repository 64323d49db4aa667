#pragma once
// The three timers of one session, bound to the tick handlers of its waits. They are enabled
// from construction on and stay so; only the watchdog's interval changes (with disable, set,
// enable).

#include "link/tick_waits.h"

#include <QObject>
#include <chrono>

class TickTimer;

class LinkTimers : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DelayInterval{25};
    static constexpr std::chrono::milliseconds SendInterval{1};
    static constexpr std::chrono::milliseconds WatchdogStartInterval{10};

    // Builds the platform's precise timers.
    explicit LinkTimers(QObject *parent = nullptr);
    // Takes the given timers over (tests pass manual tick sources).
    LinkTimers(TickTimer *delay, TickTimer *delayTimer2, TickTimer *watchdogTimer,
               QObject *parent = nullptr);

    TickTimer *Delay() const { return delay_; }
    TickTimer *DelayTimer2() const { return delayTimer2_; }
    TickTimer *WatchdogTimer() const { return watchdogTimer_; }
    // The waits these timers count for.
    TickWaits &Waits() { return waits_; }
    const TickWaits &Waits() const { return waits_; }

    // Disable, set the interval, enable: neither the watchdog's count nor its flag changes.
    void SetWatchdogInterval(std::chrono::milliseconds interval);
    // The watchdog's period of ten ticks becomes `period`, its ticks counted from now on (the
    // timer is started afresh, so the period does not depend on where the last one stood).
    void SetWatchdogPeriod(std::chrono::microseconds period);
    // The watchdog's ticks are counted from now on, a whole interval to the first: a wait that
    // ends at a deadline is woken at it, not up to one tick before or after.
    void RestartWatchdogPhase();
    // One watchdog period of ten ticks as last set: the longest one wait for a reply lasts.
    std::chrono::microseconds WatchdogPeriod() const { return watchdogPeriod_; }

private:
    void Bind();

    TickWaits waits_;
    TickTimer *delay_ = nullptr;
    TickTimer *delayTimer2_ = nullptr;
    TickTimer *watchdogTimer_ = nullptr;
    std::chrono::microseconds watchdogPeriod_{WatchdogStartInterval * WatchdogPeriodTicks};
};
