#include "tick_waits.h"

#include "message_pump.h"

bool DelayDone = false;
std::uint16_t DelayTarget = 0;
std::uint16_t DelayCount = 0;
bool SendDone = false;
std::uint16_t SendTarget = 0;
std::uint16_t SendCount = 0;
bool WatchdogExpired = false;
std::uint16_t WatchdogCount = 0;

namespace {

// One tick of a wait timer: count while a wait is counting, end it at its target.
void CountTick(bool &done, std::uint16_t target, std::uint16_t &count) {
    if (done)
        return;
    ++count;
    if (count >= target) {
        done = true;
        count = 0;
    }
}

// The flag is set first and cleared last, so a tick arriving meanwhile counts nothing.
// Waits nest through the pump: an inner wait replaces the target and both end together.
void WaitTicks(bool &done, std::uint16_t &target, std::uint16_t ticks) {
    done = true;
    target = ticks;
    done = false;
    while (!done)
        PumpMessages();
}

} // namespace

void DelayTimer() {
    CountTick(DelayDone, DelayTarget, DelayCount);
}

void DelayTimer2Timer() {
    CountTick(SendDone, SendTarget, SendCount);
}

void WatchdogTimerTimer() {
    CountTick(WatchdogExpired, WatchdogPeriodTicks, WatchdogCount);
}

void WaitDelayTicks(std::uint16_t ticks) {
    WaitTicks(DelayDone, DelayTarget, ticks);
}

void WaitSendTicks(std::uint16_t ticks) {
    WaitTicks(SendDone, SendTarget, ticks);
}

void RestartWatchdog() {
    WatchdogExpired = true;
    WatchdogCount = 0;
    WatchdogExpired = false;
}

void ResetTickState() {
    DelayDone = SendDone = WatchdogExpired = false;
    DelayTarget = DelayCount = SendTarget = SendCount = WatchdogCount = 0;
}
