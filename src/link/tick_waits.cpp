#include "link/tick_waits.h"

#include "platform/time/monotonic_clock.h"
#include "platform/time/tick_timer.h"

namespace {

// A timer's ticks matter exactly while its flag is clear: a tick on a set flag does nothing.
void TellSource(TickTimer *source, bool flagSet) {
    if (source)
        source->SetTicksWanted(!flagSet);
}

// One tick of a wait timer: count while a wait is counting, end it at its target.
void CountTick(TickWaits::Count &wait, std::uint16_t target, TickTimer *source) {
    if (wait.done)
        return;
    ++wait.count;
    if (wait.count >= target) {
        wait.done = true;
        wait.count = 0;
        TellSource(source, wait.done);
    }
}

// A wait starts counting: ticks that fell due before it, not yet handled because the thread
// was busy or descheduled, belong to no wait and must not shorten this one.
void StartCounting(TickTimer *source) {
    if (!source)
        return;
    source->SetTicksWanted(true);
    source->DropPendingTicks();
}

} // namespace

void TickWaits::DelayTick() {
    CountTick(delay_, delay_.target, delaySource_);
}

void TickWaits::SendTick() {
    CountTick(send_, send_.target, sendSource_);
}

void TickWaits::WatchdogTick() {
    Awake(MonotonicNow());
    CountTick(watchdog_, WatchdogPeriodTicks, watchdogSource_);
}

// How much later than its tick a waiting thread may wake without having been stalled: the
// first pass of a reply wait listens to the port alone for up to 10 ms, and a loaded machine
// schedules a few milliseconds late.
constexpr std::chrono::microseconds StallSlack{25'000};

// While the watchdog runs its ticks wake the thread at least once an interval. A wake-up far
// later than that means expirations were missed: the thread did not run.
void TickWaits::Awake(std::chrono::microseconds now) {
    if (ticksOnTheClock_ && !watchdog_.done && now - lastAwake_ > tickInterval_ + StallSlack)
        stallEnded_ = now;
    lastAwake_ = now;
}

// The bytes taken at the end of a stall, or just after the tick that ended it.
bool TickWaits::TakenAfterStall(std::chrono::microseconds now) {
    Awake(now);
    return stallEnded_ && now - *stallEnded_ <= StallSlack;
}

// The flag is set first and cleared last, so a tick arriving meanwhile counts nothing.
// Waits nest through the pump: an inner wait replaces the target and both end together.
void TickWaits::WaitTicks(Count &wait, std::uint16_t ticks, TickTimer *source) {
    wait.done = true;
    wait.target = ticks;
    wait.done = false;
    StartCounting(source);
    while (!wait.done)
        PumpMessages();
}

void TickWaits::WaitDelayTicks(std::uint16_t ticks) {
    WaitTicks(delay_, ticks, delaySource_);
}

void TickWaits::WaitSendTicks(std::uint16_t ticks) {
    WaitTicks(send_, ticks, sendSource_);
}

void TickWaits::WaitSendTicksUnless(std::uint16_t ticks, const std::function<bool()> &condition) {
    if (ticks == 0 || condition())
        return;
    send_.done = true;
    send_.target = ticks;
    send_.done = false;
    StartCounting(sendSource_);
    while (!send_.done && !condition())
        PumpPolling();
    if (send_.done)
        return;
    // Ended early: the count stops as a finished wait leaves it.
    send_.done = true;
    send_.count = 0;
    TellSource(sendSource_, send_.done);
}

void TickWaits::RestartWatchdog() {
    lastAwake_ = MonotonicNow();
    stallEnded_.reset();
    watchdog_.done = true;
    watchdog_.count = 0;
    watchdog_.done = false;
    StartCounting(watchdogSource_);
}

void TickWaits::SetSources(TickTimer *delay, TickTimer *delayTimer2, TickTimer *watchdogTimer) {
    delaySource_ = delay;
    sendSource_ = delayTimer2;
    watchdogSource_ = watchdogTimer;
    TellSource(delaySource_, delay_.done);
    TellSource(sendSource_, send_.done);
    TellSource(watchdogSource_, watchdog_.done);
}
