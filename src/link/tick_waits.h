#pragma once
// Tick counting and cooperative waits. Every pause and time-out of the tester counts events of
// three timers: Delay (25 ms), DelayTimer2 (1 ms) and WatchdogTimer (the response delay).
// A wait pumps messages until its flag changes, so the window and the serial events are served
// meanwhile, and waits nest through the pump.

#include <cstdint>
#include <functional>

class TickTimer;

inline constexpr std::uint16_t WatchdogPeriodTicks = 10;

// Module state; all zero at program start.
extern bool DelayDone;
extern std::uint16_t DelayTarget;
extern std::uint16_t DelayCount;
extern bool SendDone;
extern std::uint16_t SendTarget;
extern std::uint16_t SendCount;
extern bool WatchdogExpired;
extern std::uint16_t WatchdogCount;

// Tick handlers, called by their timers only.
void DelayTimer();
void DelayTimer2Timer();
void WatchdogTimerTimer();

// Waits for the ticks-th tick of Delay (0 behaves like 1).
void WaitDelayTicks(std::uint16_t ticks);
// Waits for the ticks-th tick of DelayTimer2.
void WaitSendTicks(std::uint16_t ticks);
// Waits for the ticks-th tick of DelayTimer2 like WaitSendTicks, but ends as soon as the
// condition holds; it is looked at before the first pump and at every pass after it, so at
// least once per tick. A wait of 0 ticks returns at once, without a look.
void WaitSendTicksUnless(std::uint16_t ticks, const std::function<bool()> &condition);
// Starts a new watchdog period of ten ticks.
void RestartWatchdog();

// Starts a watchdog period and pumps with the given pass until the condition holds or the
// period has run out; reports neither.
template <typename Condition, typename Pump>
void PumpUntilOrWatchdog(Condition condition, Pump pump) {
    RestartWatchdog();
    while (!condition() && !WatchdogExpired)
        pump();
}

// The timers whose ticks the handlers count. Each is told whenever its ticks start or stop
// mattering (a wait starts or ends, the watchdog restarts or runs out), so that an idle timer
// need not wake the thread a thousand times a second. LinkTimers installs its three; a source
// that is destroyed drops out by itself.
void SetTickSources(TickTimer *delay, TickTimer *delayTimer2, TickTimer *watchdogTimer);

// Puts every variable back to its program-start value (tests start each case from there).
void ResetTickState();
