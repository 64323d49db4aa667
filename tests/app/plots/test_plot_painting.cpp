// The plots drawn offscreen from records of a known distribution and read back from the pixels:
// the bars stand where the reply times are and as tall as their share, the curve reads what a
// Response Delay catches, the markers stand at the settings. The scale of the values is taken
// from the two markers on the image (a wait of 300 ms and one of 440 ms), never from the
// drawing code.

#include "plot_pixels.h"

#include "app/plots/plot_painting.h"

#include <QApplication>
#include <QtTest>
#include <cmath>

using namespace std::chrono_literals;

namespace {

constexpr QSize PlotSize{640, 320};

// 70 replies at 20 ms, 25 at 250 ms, 5 late ones at 400 ms and 2 attempts unanswered, one
// every 100 ms in that order: the failures come in the last second.
std::vector<PlotSample> KnownDistribution() {
    std::vector<PlotSample> samples;
    const auto add = [&](int count, std::optional<int> replyMs, TrafficCause cause) {
        for (int i = 0; i < count; ++i) {
            const std::int64_t at = static_cast<std::int64_t>(samples.size()) * 100'000;
            std::optional<TrafficMicros> time;
            if (replyMs)
                time = TrafficMicros(*replyMs * 1000);
            samples.push_back({at, time, cause});
        }
    };
    add(70, 20, TrafficCause::Ok);
    add(25, 250, TrafficCause::Ok);
    add(5, 400, TrafficCause::LateReply);
    add(2, std::nullopt, TrafficCause::NoReply);
    return samples;
}

PlotFigures KnownFigures() {
    return FiguresOf(KnownDistribution(), MarksOf(30ms));
}

QImage Render(PlotKind kind, qreal scale) {
    return RenderPlot(kind, KnownFigures(), PlotSize, scale, QApplication::palette(),
                      QApplication::font());
}

PlotColours Colours() {
    return PlotColoursOf(QApplication::palette());
}

} // namespace

class TestPlotPainting : public QObject {
    Q_OBJECT

private slots:
    void figures();
    void histogram_data();
    void histogram();
    void caughtCurve_data();
    void caughtCurve();
    void failures_data();
    void failures();
    void withoutRecords();
    void monitorMarks_data();
    void monitorMarks();
    void failuresOnTheListeningAxis();
};

void TestPlotPainting::figures() {
    const PlotFigures figures = KnownFigures();
    QCOMPARE(figures.marks.wait, std::chrono::microseconds(300ms));
    QCOMPARE(figures.Suggested(), std::optional(44ms)); // 99th percentile 400 ms + 10 %
}

void TestPlotPainting::histogram_data() {
    QTest::addColumn<qreal>("scale");
    QTest::newRow("scale 1") << qreal(1);
    QTest::newRow("scale 2") << qreal(2);
}

void TestPlotPainting::histogram() {
    QFETCH(qreal, scale);
    const PlotColours colours = Colours();
    const PlotPixels pixels(Render(PlotKind::ReplyTimes, scale), colours.text);
    const double current = pixels.LineColumn(colours.current);
    const double suggested = pixels.LineColumn(colours.suggested);
    QVERIFY2(current > pixels.axisColumn && suggested > current, "markers in order");
    const auto xOf = [&](double ms) { return current + (ms - 300) * (suggested - current) / 140; };
    // Zero stands on the vertical axis.
    QVERIFY(std::abs(xOf(0) - pixels.axisColumn) <= 2 * scale);
    const std::vector<PlotPixels::Run> bars = pixels.Runs(colours.bar);
    QCOMPARE(bars.size(), std::size_t(2));
    const std::vector<PlotPixels::Run> late = pixels.Runs(colours.late);
    QCOMPARE(late.size(), std::size_t(1));
    // Each bar lies within the bin of its value, no wider than one bin of a round width.
    const auto within = [&](const PlotPixels::Run &run, double ms) {
        return run.first >= xOf(ms) - 25 * (suggested - current) / 140 &&
               run.last <= xOf(ms) + 25 * (suggested - current) / 140;
    };
    QVERIFY(within(bars[0], 20));
    QVERIFY(within(bars[1], 250));
    QVERIFY(within(late[0], 400));
    // Heights in proportion 70 : 25 : 5, all standing on the axis.
    const double tallest = bars[0].height;
    QVERIFY(tallest > 50 * scale);
    QVERIFY(std::abs(bars[1].height / tallest - 25.0 / 70) < 0.02);
    QVERIFY(std::abs(late[0].height / tallest - 5.0 / 70) < 0.02);
    for (const PlotPixels::Run &run : {bars[0], bars[1], late[0]})
        QCOMPARE(run.lowestRow, pixels.axisRow - 1);
    // The tallest bar leaves room under the top.
    QVERIFY(tallest < pixels.axisRow - pixels.top);
}

void TestPlotPainting::caughtCurve_data() {
    histogram_data();
}

// A logarithmic axis of the Response Delays the window takes, 5 ms on the vertical axis: a
// delay's column from there and the marker of the delay in force, 30.
void TestPlotPainting::caughtCurve() {
    QFETCH(qreal, scale);
    const PlotColours colours = Colours();
    const PlotPixels pixels(Render(PlotKind::Caught, scale), colours.text);
    const double current = pixels.LineColumn(colours.current);
    QVERIFY2(current > pixels.axisColumn, "marker right of the axis");
    const auto xOf = [&](double delay) {
        return static_cast<int>(
            std::lround(pixels.axisColumn + (std::log(delay) - std::log(5.0)) /
                                                (std::log(30.0) - std::log(5.0)) *
                                                (current - pixels.axisColumn)));
    };
    QVERIFY(std::abs(xOf(2000) - pixels.right) <= 3 * scale);
    QVERIFY(std::abs(xOf(44) - pixels.LineColumn(colours.suggested)) <= 2 * scale);
    const double height = pixels.axisRow - pixels.top;
    const auto shareAt = [&](double delay) {
        const double row = pixels.MeanRow(xOf(delay), colours.bar);
        return row < 0 ? -1.0 : (pixels.axisRow - row) / height;
    };
    // 10 waits 100 ms, past the 20 ms replies only; 35 waits 350 ms, past the 250 ms ones;
    // 60 waits 600 ms, past the late ones at 400 ms.
    QVERIFY2(std::abs(shareAt(10) - 0.70) < 0.02, qPrintable(QString::number(shareAt(10))));
    QVERIFY2(std::abs(shareAt(35) - 0.95) < 0.02, qPrintable(QString::number(shareAt(35))));
    QVERIFY2(std::abs(shareAt(60) - 1.0) < 0.02, qPrintable(QString::number(shareAt(60))));
    QVERIFY2(std::abs(shareAt(1500) - 1.0) < 0.02, qPrintable(QString::number(shareAt(1500))));
}

void TestPlotPainting::failures_data() {
    histogram_data();
}

// Ten seconds of records whose failures all came in the last second: the marks stand in the
// last tenth of the time axis, the late replies and the unanswered ones in lanes of their own.
void TestPlotPainting::failures() {
    QFETCH(qreal, scale);
    const PlotColours colours = Colours();
    const PlotPixels pixels(Render(PlotKind::Failures, scale), colours.text);
    const std::vector<PlotPixels::Run> marks = pixels.Runs(colours.late);
    QVERIFY(!marks.empty());
    const double width = pixels.right - pixels.axisColumn;
    for (const PlotPixels::Run &run : marks)
        QVERIFY2(run.first >= pixels.axisColumn + 0.88 * width,
                 qPrintable(QString::number(run.first)));
    // Two lanes, one above the other: late replies and no replies.
    QCOMPARE(pixels.RowRuns(colours.late), 2);
}

void TestPlotPainting::withoutRecords() {
    const PlotFigures figures = FiguresOf({}, MarksOf(10ms));
    for (const PlotKind kind : {PlotKind::ReplyTimes, PlotKind::Caught, PlotKind::Failures}) {
        const QImage image =
            RenderPlot(kind, figures, PlotSize, 1, QApplication::palette(), QApplication::font());
        const PlotPixels pixels(image, Colours().text);
        QVERIFY(pixels.Runs(Colours().bar).empty());
        QVERIFY(pixels.Runs(Colours().late).empty());
    }
}

void TestPlotPainting::monitorMarks_data() {
    QTest::addColumn<qint64>("boundUs");
    QTest::addColumn<int>("responseDelay");
    QTest::newRow("1 s: Response Delay 100") << qint64(1'000'000) << 100;
    QTest::newRow("between two delays: the next") << qint64(1'234'100) << 124;
    QTest::newRow("below the field's range") << qint64(20'000) << 5;
    QTest::newRow("above it") << qint64(30'000'000) << 2000;
}

// The monitor's reply bound is its wait, marked at the Response Delay that waits as long.
void TestPlotPainting::monitorMarks() {
    QFETCH(qint64, boundUs);
    QFETCH(int, responseDelay);
    const PlotMarks marks = MonitorMarksOf(std::chrono::microseconds(boundUs));
    QCOMPARE(marks.responseDelay, std::chrono::milliseconds(responseDelay));
    QCOMPARE(marks.wait, std::chrono::microseconds(boundUs));
    QVERIFY(marks.origin == PlotOrigin::Monitor);
}

// The same records 90 s into a listening: the monitor's time axis begins where the listening
// did, so the failures of the last second stand in its last hundredth; the tester's begins at
// the first record.
void TestPlotPainting::failuresOnTheListeningAxis() {
    std::vector<PlotSample> samples = KnownDistribution();
    for (PlotSample &sample : samples)
        sample.monotonicUs += 90'000'000;
    const PlotFigures monitor = FiguresOf(samples, MonitorMarksOf(1s));
    QCOMPARE(monitor.failures.startUs, std::int64_t(0));
    QCOMPARE(FiguresOf(samples, MarksOf(30ms)).failures.startUs, std::int64_t(90'000'000));
    const PlotColours colours = Colours();
    const PlotPixels pixels(RenderPlot(PlotKind::Failures, monitor, PlotSize, 1,
                                       QApplication::palette(), QApplication::font()),
                            colours.text);
    const std::vector<PlotPixels::Run> marks = pixels.Runs(colours.late);
    QVERIFY(!marks.empty());
    const double width = pixels.right - pixels.axisColumn;
    for (const PlotPixels::Run &run : marks)
        QVERIFY2(run.first >= pixels.axisColumn + 0.97 * width,
                 qPrintable(QString::number(run.first)));
}

QTEST_MAIN(TestPlotPainting)
#include "test_plot_painting.moc"
