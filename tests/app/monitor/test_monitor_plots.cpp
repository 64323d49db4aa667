// The Monitor window's plots. First offscreen on what a real BusMonitor makes of a known
// conversation (slave 1: 70 % of its replies after 20 ms, 30 % after 250 ms; slave 2: all after
// 120 ms, and two requests unanswered): the plots window of one slave draws that slave's bars
// where its reply times are and as tall as their share, and none of the other's. The scale is
// read from the two markers on the image (the monitor's reply bound of 1000 ms and the suggested
// wait), never from the drawing code. Then through the real window on a pty the simulated
// slave's player plays a conversation onto: the plots follow the listening while it runs, and
// "Plots" draws the slave selected in the census, or every slave without a selection.

#include "../plots/plot_pixels.h"

#include "app/monitor/monitor_model.h"
#include "app/monitor/monitor_plots_window.h"
#include "app/monitor/monitor_window.h"
#include "modbus/frame/modbus_frame.h"
#include "modbus/monitor/bus_monitor.h"
#include "modbus/monitor/monitor_plot_samples.h"

#include <QProcess>
#include <QTest>
#include <cmath>
#include <map>

using namespace std::chrono_literals;

namespace {

constexpr LineSettings Line{19200, ParityCode::None, 8, 1};

std::vector<std::uint8_t> Framed(std::vector<std::uint8_t> bytes) {
    const std::uint16_t crc = ModbusCrc16(bytes);
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return bytes;
}

MonitorMicros WireTime(std::size_t bytes) {
    return MonitorMicros(static_cast<std::int64_t>(bytes) * 10 * 1'000'000 / Line.baud);
}

struct Transaction {
    std::uint8_t slave = 1;
    std::optional<int> replyMs; // none: unanswered
};

// Each frame in a read of its own, arriving as its last byte ends, as a UART hands them over.
std::vector<MonitorRecord> Heard(const std::vector<Transaction> &transactions) {
    MonitorSettings settings;
    settings.line = Line;
    BusMonitor monitor(settings);
    std::vector<MonitorRecord> records;
    const auto take = [&](const std::vector<MonitorRecord> &more) {
        records.insert(records.end(), more.begin(), more.end());
    };
    MonitorMicros at = 10ms;
    for (const Transaction &transaction : transactions) {
        const auto request = Framed({transaction.slave, 0x03, 0x00, 0x00, 0x00, 0x01});
        at += WireTime(request.size());
        take(monitor.Feed(at, request));
        if (transaction.replyMs) {
            const auto reply = Framed({transaction.slave, 0x03, 0x02, 0x00, 0x2A});
            at += std::chrono::milliseconds(*transaction.replyMs) + WireTime(reply.size());
            take(monitor.Feed(at, reply));
            at += 50ms;
        } else {
            at += settings.replyBound + 50ms;
        }
        take(monitor.Idle(at));
    }
    take(monitor.Finish());
    return records;
}

std::vector<MonitorRecord> TwoSlaves() {
    std::vector<Transaction> transactions;
    for (int index = 0; index < 100; ++index) {
        transactions.push_back({1, index % 10 < 7 ? 20 : 250});
        if (index < 60)
            transactions.push_back({2, 120});
    }
    transactions.push_back({2, std::nullopt});
    transactions.push_back({2, std::nullopt});
    return Heard(transactions);
}

QImage Grabbed(QWidget *canvas) {
    return canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

using Bars = std::map<int, int>; // reply time in ms -> replies
Q_DECLARE_METATYPE(std::optional<std::uint8_t>)
Q_DECLARE_METATYPE(Bars)

class TestMonitorPlots : public QObject {
    Q_OBJECT
private slots:
    void oneSlavesBars_data();
    void oneSlavesBars();
    void windowPlotsTheSelectedSlave();
};

void TestMonitorPlots::oneSlavesBars_data() {
    QTest::addColumn<std::optional<std::uint8_t>>("slave");
    QTest::addColumn<Bars>("bars");
    QTest::addColumn<int>("suggestedWaitMs");
    QTest::addColumn<bool>("failures");
    // p99 250 ms + 10 % = 275, rounded up to 280; p99 120 + 12 = 132, rounded up to 140.
    QTest::newRow("slave 1") << std::optional<std::uint8_t>(1) << Bars{{20, 70}, {250, 30}} << 280
                             << false;
    QTest::newRow("slave 2") << std::optional<std::uint8_t>(2) << Bars{{120, 60}} << 140 << true;
    QTest::newRow("all slaves") << std::optional<std::uint8_t>()
                                << Bars{{20, 70}, {120, 60}, {250, 30}} << 280 << true;
}

void TestMonitorPlots::oneSlavesBars() {
    QFETCH(std::optional<std::uint8_t>, slave);
    QFETCH(Bars, bars);
    QFETCH(int, suggestedWaitMs);
    QFETCH(bool, failures);
    MonitorStore store;
    for (MonitorRecord record : TwoSlaves())
        store.Append(std::move(record));
    MonitorModel model(&store);
    model.Refresh();
    MonitorPlotsWindow window(
        &model,
        [&store](std::optional<std::uint8_t> which) { return MonitorPlotSamples(store, which); },
        MonitorMarksOf(1s));
    window.ShowSlave(slave);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), slave ? QStringLiteral("Monitor plots: slave %1").arg(*slave)
                                         : QStringLiteral("Monitor plots: all slaves"));

    QWidget *histogram = window.findChild<QWidget *>(QStringLiteral("replyTimesPlot"));
    QVERIFY(histogram);
    const PlotColours colours = PlotColoursOf(histogram->palette());
    const PlotPixels pixels(Grabbed(histogram), colours.text);
    // The axis fits the replies: the reply bound of 1000 ms lies beyond it, marked on its end.
    const double bound = pixels.LineColumn(colours.current);
    const double suggested = pixels.LineColumn(colours.suggested);
    QVERIFY2(suggested > pixels.axisColumn && bound > suggested, "markers in order");
    QVERIFY2(std::abs(bound - pixels.right) <= 2, qPrintable(QString::number(bound)));
    const double perMs = (suggested - pixels.axisColumn) / suggestedWaitMs;
    const auto xOf = [&](double ms) { return pixels.axisColumn + ms * perMs; };
    QVERIFY2((pixels.right - pixels.axisColumn) / perMs < 1.5 * suggestedWaitMs,
             "the axis ends near the longest reply");
    // One bar per reply time, within a bin of its value (20 ms wide on this axis), as tall as
    // its share of the tallest; no bar of the other slave's.
    const std::vector<PlotPixels::Run> runs = pixels.Runs(colours.bar);
    QCOMPARE(runs.size(), bars.size());
    int tallestCount = 0;
    for (const auto &[ms, count] : bars)
        tallestCount = std::max(tallestCount, count);
    int tallest = 0;
    for (const PlotPixels::Run &run : runs)
        tallest = std::max(tallest, run.height);
    QVERIFY(tallest > 50);
    auto run = runs.begin();
    for (const auto &[ms, count] : bars) {
        QVERIFY2(run->first >= xOf(ms - 20) && run->last <= xOf(ms + 40),
                 qPrintable(QStringLiteral("bar of %1 ms at %2..%3, expected near %4")
                                .arg(ms)
                                .arg(run->first)
                                .arg(run->last)
                                .arg(xOf(ms))));
        QVERIFY(std::abs(static_cast<double>(run->height) / tallest -
                         static_cast<double>(count) / tallestCount) < 0.02);
        QCOMPARE(run->lowestRow, pixels.axisRow - 1);
        ++run;
    }
    // Unanswered requests show in the failures' lane of the slave that had them only.
    QWidget *failuresPlot = window.findChild<QWidget *>(QStringLiteral("failuresPlot"));
    const PlotPixels failurePixels(Grabbed(failuresPlot), colours.text);
    QCOMPARE(!failurePixels.Runs(colours.late).empty(), failures);
}

void TestMonitorPlots::windowPlotsTheSelectedSlave() {
    QProcess player;
    player.start(QStringLiteral(SLAVE_SIM),
                 {QStringLiteral("--play"), QStringLiteral("--baud"), QStringLiteral("19200"),
                  QStringLiteral("--burst"), QStringLiteral("1"), QStringLiteral("--transactions"),
                  QStringLiteral("30"), QStringLiteral("--seed"), QStringLiteral("3"),
                  QStringLiteral("--start-delay-ms"), QStringLiteral("300"),
                  QStringLiteral("--linger-ms"), QStringLiteral("800")});
    QVERIFY(player.waitForStarted() && player.waitForReadyRead(10'000));
    const QString device = QString::fromLatin1(player.readLine().trimmed());
    MonitorWindow window([device] { return MonitorLine{device, Line}; });
    window.show();
    // Opened before the listening, the plots follow it as frames arrive.
    window.MonitorPlots->click();
    MonitorPlotsWindow *plots = window.PlotsWindow();
    QVERIFY(plots && plots->isVisible());
    QCOMPARE(plots->windowTitle(), QStringLiteral("Monitor plots: all slaves"));
    QCOMPARE(plots->Figures()->summary.attempts, std::size_t(0));
    QVERIFY2(window.Start(), qPrintable(window.MonitorStatus->text()));
    QVERIFY(QTest::qWaitFor([&] { return plots->Figures()->summary.attempts > 0; }, 30'000));
    QVERIFY(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 60'000));
    window.Stop();
    QCOMPARE(player.exitCode(), 0);

    const BusCensus *census = window.Census();
    QVERIFY(census && census->Slaves().size() >= 2);
    for (int row = 0; row < window.MonitorCensus->rowCount(); ++row) {
        const auto slave =
            static_cast<std::uint8_t>(window.MonitorCensus->item(row, 0)->text().toUInt());
        const SlaveCensus &heard = census->Slaves().at(slave);
        window.MonitorCensus->clearSelection();
        window.MonitorCensus->setCurrentCell(row, 3);
        window.MonitorPlots->click();
        QCOMPARE(plots->windowTitle(), QStringLiteral("Monitor plots: slave %1").arg(slave));
        const TrafficSummary &summary = plots->Figures()->summary;
        QCOMPARE(summary.attempts, heard.requests);
        QCOMPARE(summary.Count(TrafficCause::NoReply), heard.noReplies);
        QCOMPARE(summary.replyTimes ? summary.replyTimes->count : 0, heard.replyTimes.Count());
    }
    window.MonitorCensus->clearSelection();
    window.MonitorPlots->click();
    QCOMPARE(plots->windowTitle(), QStringLiteral("Monitor plots: all slaves"));
    QCOMPARE(plots->Figures()->summary.attempts, census->Master().requests);
    window.MonitorClear->click();
    QVERIFY(QTest::qWaitFor([&] { return plots->Figures()->summary.attempts == 0; }, 5'000));
}

QTEST_MAIN(TestMonitorPlots)
#include "test_monitor_plots.moc"
