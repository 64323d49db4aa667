#include "tick_waits.h"

#include "message_pump.h"
#include "tick_timer.h"

#include <QPointer>

bool DelayDone = false;
std::uint16_t DelayTarget = 0;
std::uint16_t DelayCount = 0;
bool SendDone = false;
std::uint16_t SendTarget = 0;
std::uint16_t SendCount = 0;
bool WatchdogExpired = false;
std::uint16_t WatchdogCount = 0;

namespace {

QPointer<TickTimer> delaySource;
QPointer<TickTimer> sendSource;
QPointer<TickTimer> watchdogSource;

// A timer's ticks matter exactly while its flag is clear: a tick on a set flag does nothing.
void TellSource(TickTimer *source, bool flagSet) {
    if (source)
        source->SetTicksWanted(!flagSet);
}

// One tick of a wait timer: count while a wait is counting, end it at its target.
void CountTick(bool &done, std::uint16_t target, std::uint16_t &count, TickTimer *source) {
    if (done)
        return;
    ++count;
    if (count >= target) {
        done = true;
        count = 0;
        TellSource(source, done);
    }
}

// The flag is set first and cleared last, so a tick arriving meanwhile counts nothing.
// Waits nest through the pump: an inner wait replaces the target and both end together.
void WaitTicks(bool &done, std::uint16_t &target, std::uint16_t ticks, TickTimer *source) {
    done = true;
    target = ticks;
    done = false;
    TellSource(source, done);
    while (!done)
        PumpMessages();
}

} // namespace

void DelayTimer() {
    CountTick(DelayDone, DelayTarget, DelayCount, delaySource);
}

void DelayTimer2Timer() {
    CountTick(SendDone, SendTarget, SendCount, sendSource);
}

void WatchdogTimerTimer() {
    CountTick(WatchdogExpired, WatchdogPeriodTicks, WatchdogCount, watchdogSource);
}

void WaitDelayTicks(std::uint16_t ticks) {
    WaitTicks(DelayDone, DelayTarget, ticks, delaySource);
}

void WaitSendTicks(std::uint16_t ticks) {
    WaitTicks(SendDone, SendTarget, ticks, sendSource);
}

void WaitSendTicksUnless(std::uint16_t ticks, const std::function<bool()> &condition) {
    if (ticks == 0 || condition())
        return;
    SendDone = true;
    SendTarget = ticks;
    SendDone = false;
    TellSource(sendSource, SendDone);
    while (!SendDone && !condition())
        PumpMessagesPolling();
    if (SendDone)
        return;
    // Ended early: the count stops as a finished wait leaves it.
    SendDone = true;
    SendCount = 0;
    TellSource(sendSource, SendDone);
}

void RestartWatchdog() {
    WatchdogExpired = true;
    WatchdogCount = 0;
    WatchdogExpired = false;
    TellSource(watchdogSource, WatchdogExpired);
}

void SetTickSources(TickTimer *delay, TickTimer *delayTimer2, TickTimer *watchdogTimer) {
    delaySource = delay;
    sendSource = delayTimer2;
    watchdogSource = watchdogTimer;
    TellSource(delaySource, DelayDone);
    TellSource(sendSource, SendDone);
    TellSource(watchdogSource, WatchdogExpired);
}

void ResetTickState() {
    DelayDone = SendDone = WatchdogExpired = false;
    DelayTarget = DelayCount = SendTarget = SendCount = WatchdogCount = 0;
    SetTickSources(delaySource, sendSource, watchdogSource);
}
