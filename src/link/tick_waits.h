#pragma once
// Tick counting and cooperative waits. Every pause and time-out of the tester counts events of
// three timers: Delay (25 ms), DelayTimer2 (1 ms) and WatchdogTimer (the response delay).
// A wait pumps messages until its flag changes, so the window and the serial events are served
// meanwhile, and waits nest through the pump. One object per session: two sessions count their
// own ticks side by side.

#include "platform/time/message_pump.h"

#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class TickTimer;

inline constexpr std::uint16_t WatchdogPeriodTicks = 10;

class TickWaits {
public:
    // One timer's wait: its flag, the tick it ends on and the ticks counted so far. All zero at
    // program start, so each wait timer's first tick puts it at rest.
    struct Count {
        bool done = false;
        std::uint16_t target = 0;
        std::uint16_t count = 0;
    };

    // Tick handlers, called by their timers only.
    void DelayTick();
    void SendTick();
    void WatchdogTick();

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
    bool WatchdogExpired() const { return watchdog_.done; }

    // Starts a watchdog period and pumps with the given pass until the condition holds or the
    // period has run out; reports neither.
    template <typename Condition, typename Pump>
    void PumpUntilOrWatchdog(Condition condition, Pump pump) {
        RestartWatchdog();
        while (!condition() && !watchdog_.done)
            pump();
    }
    // One pass of a wait on a state of the device that no event announces.
    void PumpPolling() { pump_.PumpPolling(); }

    // The timers whose ticks the handlers count. Each is told whenever its ticks start or stop
    // mattering (a wait starts or ends, the watchdog restarts or runs out), so that an idle
    // timer need not wake the thread a thousand times a second. A source that is destroyed
    // drops out by itself.
    void SetSources(TickTimer *delay, TickTimer *delayTimer2, TickTimer *watchdogTimer);

    // The interval of the watchdog's ticks, which wake a waiting thread at least that often.
    void SetWatchdogTickInterval(std::chrono::microseconds interval) { tickInterval_ = interval; }
    // Only ticks on the monotonic clock tell when the thread should have woken; hand-driven
    // ones (tests) do not, and no stall is told then.
    void SetTicksOnTheClock(bool on) { ticksOnTheClock_ = on; }
    // Bytes are taken from the port now. True when the thread has just come back from a stall
    // (a wake-up far later than the watchdog's ticks would have woken it): the bytes may have
    // come at any time during it, and their time stamp is only an upper bound.
    bool TakenAfterStall(std::chrono::microseconds now);

    const Count &Delay() const { return delay_; }
    const Count &Send() const { return send_; }
    const Count &Watchdog() const { return watchdog_; }

private:
    void WaitTicks(Count &wait, std::uint16_t ticks, TickTimer *source);
    void Awake(std::chrono::microseconds now);

    Count delay_;
    Count send_;
    Count watchdog_;
    QPointer<TickTimer> delaySource_;
    QPointer<TickTimer> sendSource_;
    QPointer<TickTimer> watchdogSource_;
    MessagePump pump_;
    std::chrono::microseconds tickInterval_{10'000};
    std::chrono::microseconds lastAwake_{0};
    std::optional<std::chrono::microseconds> stallEnded_;
    bool ticksOnTheClock_ = false;
};
