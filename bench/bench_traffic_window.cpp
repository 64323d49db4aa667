// bench_traffic_window: the Traffic window, offscreen, while records arrive at 1,000 a second.
//
// A precise 1 ms timer in the GUI thread appends the records due (one per millisecond since the
// start, so a late tick catches up), as the engine does in that thread. The longest stall of
// the GUI thread is the longest gap between two ticks: whatever the window does (refreshing the
// model, scrolling, painting, the statistics) runs between them. CPU is the process's own over
// the run; the same run without the window gives what the records and the timer cost alone,
// and the difference is the window's share.
//
// Two runs each: a store filling from empty, and a full
// store of 100,000 (each new record drops the oldest, and the statistics cover 100,000 rows), which
// the window opens on; then the full store again with the plots window open as well, redrawn
// once a second from 100,000 rows.

#include "app/traffic/traffic_plots_window.h"
#include "app/traffic/traffic_window.h"
#include "bench_table.h"
#include "modbus/traffic/traffic_store.h"
#include "process_stats.h"
#include "traffic_load.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

namespace {

constexpr int RunMs = 10'000;

struct RunFigures {
    double longestGapMs = 0;
    double cpuShare = 0; // % of one core
    std::uint64_t records = 0;
    double openingMs = 0; // the window made, shown and filled
};

RunFigures Run(bool withWindow, bool prefilled, bool withPlots = false) {
    TrafficStore store;
    TrafficLoad load;
    if (prefilled)
        for (std::size_t i = 0; i < store.Capacity(); ++i)
            store.Append(load.Next());
    RunFigures figures;
    QElapsedTimer opening;
    opening.start();
    std::unique_ptr<TrafficWindow> window;
    if (withWindow) {
        window = std::make_unique<TrafficWindow>(&store);
        window->resize(980, 560);
        window->show();
        if (withPlots)
            window->ShowPlots()->resize(640, 720);
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    figures.openingMs = static_cast<double>(opening.nsecsElapsed()) / 1e6;

    QElapsedTimer clock;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    qint64 lastTickNs = -1;
    const double cpuBefore = OwnCpuSeconds();
    clock.start();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTickNs >= 0)
            figures.longestGapMs =
                std::max(figures.longestGapMs, static_cast<double>(now - lastTickNs) / 1e6);
        lastTickNs = now;
        for (const auto due = static_cast<std::uint64_t>(now / 1'000'000); figures.records < due;
             ++figures.records)
            store.Append(load.Next());
        if (now >= qint64(RunMs) * 1'000'000)
            QCoreApplication::quit();
    });
    ticker.start();
    QCoreApplication::exec();
    figures.cpuShare =
        100.0 * (OwnCpuSeconds() - cpuBefore) / (static_cast<double>(clock.nsecsElapsed()) / 1e9);
    return figures;
}

void Report(const std::string &what, bool prefilled, bool withPlots = false) {
    const RunFigures alone = Run(false, prefilled);
    const RunFigures shown = Run(true, prefilled, withPlots);
    PrintRow("records per second arriving, " + what,
             static_cast<double>(shown.records) / (RunMs / 1000.0), 0, "/s");
    PrintRow("longest GUI-thread stall, window open, " + what, shown.longestGapMs, 1, "ms",
             Goal::AtMost(20));
    PrintRow("longest GUI-thread stall, no window, " + what, alone.longestGapMs, 1, "ms");
    PrintRow("CPU with the window, " + what, shown.cpuShare, 1, "% core");
    PrintRow("CPU without the window, " + what, alone.cpuShare, 1, "% core");
    PrintRow("CPU of the window, " + what, shown.cpuShare - alone.cpuShare, 1, "% core",
             Goal::AtMost(10));
    if (prefilled && !withPlots)
        PrintRow("opening the window on it", shown.openingMs, 1, "ms");
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!(argc > 1 && std::string(argv[1]) == "--no-header"))
        PrintTableHeader();
    PrintSection("the Traffic window, offscreen, 1,000 records a second for 10 s");
    Report("store filling", false);
    Report("store full (100,000)", true);
    Report("store full (100,000), plots open", true, true);
    return 0;
}
