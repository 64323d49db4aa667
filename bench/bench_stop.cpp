// bench_stop: how long the repeat test takes to stop once Stop is pressed: from the call of
// Stop to the run having ended (the repeater's Start returned, its buttons free again).
//
// The repeat test runs as the Traffic window runs it (the command runner and the repeater over
// the production serial component and tick timers, the recorder on; no widgets) against the
// simulated slave on a pty, which never answers: every attempt waits its whole wait (ten
// Response Delays) and then the late window, the longest stretches a run has. Stop comes from
// a timer at a moment drawn at random (seeded) inside the first wait and late window, so it
// lands in either; the goal is that the run ends within one Response Delay.

#include "app/commands/command_repeater.h"
#include "app/commands/command_runner.h"
#include "bench_table.h"
#include "fake_link_host.h"
#include "port_map.h"
#include "process_stats.h"
#include "simulated_slave.h"

#include "modbus/engine_host.h"
#include "platform/ports/qt_com_port.h"
#include "settings/comm_settings.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

class QuietEngineHost : public EngineHost {
public:
    void SetLabelSend(const QString &) override {}
    void SetLabelReceive(const QString &) override {}
    CheckOutcome ShowCommError(const QString &, ErrorDialogMode) override { return Abort; }
};

// Stop latencies in ms, one per run of the repeat test.
std::vector<double> StopLatencies(CommandRepeater &repeater, std::chrono::milliseconds delay,
                                  int runs) {
    std::mt19937 random(static_cast<unsigned>(delay.count()));
    // The first wait and most of the late window after it, capped so a run stays short.
    const auto span = std::min<std::int64_t>(delay.count() * 10 * 3, 12000);
    std::uniform_int_distribution<std::int64_t> offset(200, 200 + span);
    std::vector<double> latencies;
    for (int i = 0; i < runs; ++i) {
        // Counted from the moment Stop was due, as a user's click is: a loop that serves its
        // events late delays the click as much as the stop.
        const auto after = std::chrono::milliseconds(offset(random));
        const double due = MonotonicSeconds() + std::chrono::duration<double>(after).count();
        bool stopped = false;
        QTimer::singleShot(after, Qt::PreciseTimer, &repeater, [&] {
            stopped = true;
            repeater.Stop();
        });
        repeater.Start(0, std::chrono::milliseconds(0));
        const double ended = MonotonicSeconds();
        if (stopped)
            latencies.push_back((ended - due) * 1000.0);
        if (std::getenv("BENCH_STOP_EACH"))
            std::fprintf(stderr, "stop due at %lld ms: %.1f ms\n",
                         static_cast<long long>(after.count()), latencies.back());
    }
    return latencies;
}

void Bench(std::chrono::milliseconds delay, int runs) {
    const std::string at = " at Response Delay " + std::to_string(delay.count());
    QtComPort port;
    FakeLinkHost linkHost;
    QuietEngineHost engineHost;
    CommandRunner runner(port, linkHost, engineHost);
    CommandRepeater repeater(runner);
    TCommSettings line = DefaultCommSettings();
    line.ResponseDelay = static_cast<std::int32_t>(delay.count());
    repeater.SetLastCommand(line, CommandRequest{CommandKind::Read, 0, 0, 0}, 1);
    std::vector<double> latencies = StopLatencies(repeater, delay, runs);
    if (latencies.size() != static_cast<std::size_t>(runs)) {
        PrintFailure("stop latency" + at, "a run ended before its Stop");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    PrintRow("repeat test, Stop to stopped, median of " + std::to_string(runs) + at,
             latencies[latencies.size() / 2], 1, "ms");
    PrintRow("repeat test, Stop to stopped, worst" + at, latencies.back(), 1, "ms",
             Goal::AtMost(static_cast<double>(delay.count())));
    if (runner.Session().Link().Online())
        runner.Session().Link().Close();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    if (!(argc > 1 && std::string(argv[1]) == "--no-header"))
        PrintTableHeader();
    PrintSection("the repeat test stopped at a random moment, slave silent (bench_stop)");
    const QString link = home.filePath(QStringLiteral("com1"));
    SimulatedSlave slave(link);
    if (!slave.Start({"--silent"}) || !MapComPorts({{1, link}})) {
        PrintFailure("stop latency", "the simulated slave did not start");
        return 0;
    }
    Bench(std::chrono::milliseconds(100), 10);
    Bench(std::chrono::milliseconds(1000), 5);
    return 0;
}
