// bench_waits: how long the cooperative waits take against their nominal length, and what a
// wait costs in CPU time, idle and with two CPU-bound processes competing for the cores.
//
//   WaitSendTicks(100)     100 ticks of the 1 ms timer, nominal 100 ms
//   WaitDelayTicks(5)      5 ticks of the 25 ms timer, nominal 125 ms
//   watchdog period        10 ticks at interval 10 ms, nominal 100 ms
//
// Each wait starts right after a tick of its timer, so it spans whole intervals; a wait started
// at a random moment is shorter by up to one interval, which says nothing about the ticks.
// For comparison the same waits are timed over a plain 1 ms-precise QTimer tick source.

#include "link/link_timers.h"
#include "link/tick_waits.h"
#include "platform/time/precise_tick_timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The tick source the tester had before: a precise QTimer.
class QTimerTicks : public TickTimer {
public:
    explicit QTimerTicks(std::chrono::milliseconds interval) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(interval);
        connect(&timer_, &QTimer::timeout, this, &TickTimer::Timer);
    }
    void SetInterval(std::chrono::milliseconds interval) override { timer_.setInterval(interval); }
    std::chrono::milliseconds Interval() const override { return timer_.intervalAsDuration(); }
    void SetEnabled(bool enabled) override { enabled ? timer_.start() : timer_.stop(); }
    bool Enabled() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Figures {
    double mean = 0, min = 0, max = 0; // ms
};

Figures Measure(int repetitions, const std::function<void()> &align,
                const std::function<void()> &wait) {
    std::vector<double> ms;
    for (int i = 0; i < repetitions; ++i) {
        align();
        QElapsedTimer clock;
        clock.start();
        wait();
        ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    Figures f;
    f.min = *std::min_element(ms.begin(), ms.end());
    f.max = *std::max_element(ms.begin(), ms.end());
    for (double v : ms)
        f.mean += v / static_cast<double>(ms.size());
    return f;
}

void WaitForWatchdog(const TickWaits &waits) {
    while (!waits.WatchdogExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Returns right after a watchdog tick.
void AlignToWatchdogTick(const TickWaits &waits) {
    const std::uint16_t count = waits.Watchdog().count;
    while (waits.Watchdog().count == count && !waits.WatchdogExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void PrintRow(const char *source, const char *load, const char *what, double nominal,
              const Figures &f) {
    std::printf("%-10s %-6s %-20s %8.1f %8.2f %8.2f %8.2f %7.3f\n", source, load, what, nominal,
                f.mean, f.min, f.max, f.mean / nominal);
}

void TimeWaits(LinkTimers &timers, const char *source, const char *load) {
    TickWaits &waits = timers.Waits();
    timers.SetWatchdogInterval(10ms);
    PrintRow(source, load, "WaitSendTicks(100)", 100,
             Measure(
                 20, [&] { waits.WaitSendTicks(1); }, [&] { waits.WaitSendTicks(100); }));
    PrintRow(source, load, "WaitDelayTicks(5)", 125,
             Measure(
                 10, [&] { waits.WaitDelayTicks(1); }, [&] { waits.WaitDelayTicks(5); }));
    PrintRow(source, load, "watchdog at 10", 100,
             Measure(
                 10,
                 [&] {
                     waits.RestartWatchdog();
                     AlignToWatchdogTick(waits);
                     waits.RestartWatchdog();
                 },
                 [&] { WaitForWatchdog(waits); }));
}

// CPU time of the process over a 2 s wait (80 ticks of 25 ms), as a share of one core.
void CpuOfWait(TickWaits &waits, const char *source, const char *load) {
    waits.WaitDelayTicks(1);
    QElapsedTimer clock;
    clock.start();
    const double cpu = CpuSeconds();
    waits.WaitDelayTicks(80);
    const double share = (CpuSeconds() - cpu) / (static_cast<double>(clock.nsecsElapsed()) / 1e9);
    std::printf("%-10s %-6s CPU during a %.2f s wait: %.1f %% of a core\n", source, load,
                static_cast<double>(clock.elapsed()) / 1000.0, 100.0 * share);
}

std::vector<pid_t> StartSpinners(int count) {
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        pids.push_back(pid);
    }
    return pids;
}

void StopSpinners(const std::vector<pid_t> &pids) {
    for (pid_t pid : pids) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

void RunConditions(LinkTimers &timers, const char *source) {
    CpuOfWait(timers.Waits(), source, "idle");
    TimeWaits(timers, source, "idle");
    const auto spinners = StartSpinners(2);
    CpuOfWait(timers.Waits(), source, "load");
    TimeWaits(timers, source, "load");
    StopSpinners(spinners);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::printf("bench_waits: wall time of the waits against nominal (ms); load = two CPU-bound "
                "processes on %ld cores\n\n",
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-10s %-6s %-20s %8s %8s %8s %8s %7s\n", "source", "load", "wait", "nominal",
                "mean", "min", "max", "ratio");
    {
        LinkTimers timers;
        RunConditions(timers, "timerfd");
    }
    {
        LinkTimers timers(new QTimerTicks(LinkTimers::DelayInterval),
                          new QTimerTicks(LinkTimers::SendInterval),
                          new QTimerTicks(LinkTimers::WatchdogStartInterval));
        RunConditions(timers, "QTimer");
    }
    return 0;
}
