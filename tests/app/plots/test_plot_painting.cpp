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
            samples.push_back({at, time, cause, std::nullopt});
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
    void replyAxisReach_data();
    void replyAxisReach();
    void caughtAxis_data();
    void caughtAxis();
    void failureScale();
    void boundBeyondTheDataAtTheEdge_data();
    void boundBeyondTheDataAtTheEdge();
    void lateLegendOnlyWithLateReplies();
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

// A logarithmic axis of Response Delays fitted to the replies: from 1 (half the delay that
// catches the 20 ms replies) to 80 (twice the one that catches the 400 ms ones), its ends at
// the ends of the drawn axis. The markers of the delay in force, 30, and the suggested one, 44,
// stand at their values on that scale.
void TestPlotPainting::caughtCurve() {
    QFETCH(qreal, scale);
    const PlotColours colours = Colours();
    const PlotPixels pixels(Render(PlotKind::Caught, scale), colours.text);
    const auto xOf = [&](double delay) {
        return static_cast<int>(
            std::lround(pixels.axisColumn +
                        std::log(delay) / std::log(80.0) * (pixels.right - pixels.axisColumn)));
    };
    const double current = pixels.LineColumn(colours.current);
    const double suggested = pixels.LineColumn(colours.suggested);
    QVERIFY2(std::abs(xOf(30) - current) <= 2 * scale, qPrintable(QString::number(current)));
    QVERIFY2(std::abs(xOf(44) - suggested) <= 2 * scale, qPrintable(QString::number(suggested)));
    const double height = pixels.axisRow - pixels.top;
    const auto shareAt = [&](double delay) {
        const double row = pixels.MeanRow(xOf(delay), colours.bar);
        return row < 0 ? -1.0 : (pixels.axisRow - row) / height;
    };
    // 1.5 waits 15 ms, before any reply: the curve is seen to rise. 10 waits 100 ms, past
    // the 20 ms replies only; 35 waits 350 ms, past the 250 ms ones; 60 waits 600 ms, past the
    // late ones at 400 ms.
    QVERIFY2(std::abs(shareAt(1.5) - 0.0) < 0.02, qPrintable(QString::number(shareAt(1.5))));
    QVERIFY2(std::abs(shareAt(10) - 0.70) < 0.02, qPrintable(QString::number(shareAt(10))));
    QVERIFY2(std::abs(shareAt(35) - 0.95) < 0.02, qPrintable(QString::number(shareAt(35))));
    QVERIFY2(std::abs(shareAt(60) - 1.0) < 0.02, qPrintable(QString::number(shareAt(60))));
    QVERIFY2(std::abs(shareAt(75) - 1.0) < 0.02, qPrintable(QString::number(shareAt(75))));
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

namespace {

using Millis = std::vector<int>;

std::vector<PlotSample> RepliesAfter(const Millis &times, TrafficCause cause = TrafficCause::Ok) {
    std::vector<PlotSample> samples;
    for (const int ms : times)
        samples.push_back({static_cast<std::int64_t>(samples.size()) * 100'000,
                           TrafficMicros(ms * 1000), cause, std::nullopt});
    return samples;
}

int ExactPixels(const QImage &image, const QColor &colour) {
    int count = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            count += rgb.pixel(x, y) == colour.rgb();
    return count;
}

} // namespace

Q_DECLARE_METATYPE(Millis)

void TestPlotPainting::replyAxisReach_data() {
    QTest::addColumn<Millis>("replies");
    QTest::addColumn<int>("suggested"); // 0: none
    QTest::addColumn<int>("reachMs");   // a tenth past the farthest
    QTest::newRow("the longest reply") << Millis{5, 20, 18} << 0 << 20;
    QTest::newRow("the suggested wait past it") << Millis{5, 20} << 5 << 50;
    QTest::newRow("a reply past the suggested wait") << Millis{5, 400} << 30 << 400;
    QTest::newRow("no replies, nothing to reach") << Millis{} << 0 << 0;
}

// The wait in force never stretches the axis: a bound of a second beside replies of 20 ms
// would press them into one bar at the left.
void TestPlotPainting::replyAxisReach() {
    QFETCH(Millis, replies);
    QFETCH(int, suggested);
    QFETCH(int, reachMs);
    const auto samples = RepliesAfter(replies);
    const auto reach = ReplyAxisReach(
        samples, suggested ? std::optional(std::chrono::milliseconds(suggested)) : std::nullopt);
    QCOMPARE(reach, std::chrono::microseconds(std::chrono::milliseconds(reachMs)));
    const PlotFigures monitor = FiguresOf(samples, MonitorMarksOf(1s));
    if (!replies.empty())
        QVERIFY(monitor.histogram.binWidth *
                    static_cast<std::int64_t>(monitor.histogram.bins.size()) <
                std::chrono::microseconds(1s) / 2);
}

void TestPlotPainting::caughtAxis_data() {
    QTest::addColumn<Millis>("replies");
    QTest::addColumn<int>("suggested");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::newRow("quick replies: below the window's least") << Millis{4, 6, 9} << 5 << 0.2 << 7.5;
    QTest::newRow("slow replies: from the least") << Millis{250, 400} << 44 << 5.0 << 80.0;
    QTest::newRow("a reply of 1 µs") << Millis{0} << 5 << 0.1 << 7.5;
    QTest::newRow("replies of 30 s: up to 2000") << Millis{30'000} << 2000 << 5.0 << 2000.0;
    QTest::newRow("no replies: the window's range") << Millis{} << 0 << 5.0 << 2000.0;
}

void TestPlotPainting::caughtAxis() {
    QFETCH(Millis, replies);
    QFETCH(int, suggested);
    QFETCH(double, low);
    QFETCH(double, high);
    std::vector<TrafficMicros> sorted;
    for (const int ms : replies)
        sorted.push_back(TrafficMicros(ms * 1000));
    std::sort(sorted.begin(), sorted.end());
    const DelaySpan span = CaughtAxis(
        sorted, suggested ? std::optional(std::chrono::milliseconds(suggested)) : std::nullopt);
    QVERIFY2(std::abs(span.low - low) < 1e-9, qPrintable(QString::number(span.low)));
    QVERIFY2(std::abs(span.high - high) < 1e-9, qPrintable(QString::number(span.high)));
}

// The full lane stands for the most failures of one cause in one slice.
void TestPlotPainting::failureScale() {
    const FailureScale scale = FailureScaleOf(KnownFigures().failures);
    // 10.1 s in 60 slices: two late replies in one slice, and the two unanswered in the last.
    QCOMPARE(scale.most, std::size_t(2));
    QVERIFY2(std::abs(scale.sliceSeconds - 10.1 / 60) < 0.001,
             qPrintable(QString::number(scale.sliceSeconds)));
    QCOMPARE(FailureScaleOf(FailureTimeline{}).most, std::size_t(0));
}

void TestPlotPainting::boundBeyondTheDataAtTheEdge_data() {
    histogram_data();
}

// The monitor's reply bound of 1000 ms beside replies of 5 to 20 ms: the bars spread over the
// axis, the bound is marked on its end, and the caught curve rises where the replies are.
void TestPlotPainting::boundBeyondTheDataAtTheEdge() {
    QFETCH(qreal, scale);
    const PlotFigures figures =
        FiguresOf(RepliesAfter({5, 8, 8, 12, 20, 20, 20}), MonitorMarksOf(1s));
    const PlotColours colours = Colours();
    const PlotPixels histogram(RenderPlot(PlotKind::ReplyTimes, figures, PlotSize, scale,
                                          QApplication::palette(), QApplication::font()),
                               colours.text);
    const double width = histogram.right - histogram.axisColumn;
    const std::vector<PlotPixels::Run> bars = histogram.Runs(colours.bar);
    QVERIFY(!bars.empty());
    QVERIFY2(bars.back().last > histogram.axisColumn + 0.3 * width,
             qPrintable(QString::number(bars.back().last)));
    QVERIFY(std::abs(histogram.LineColumn(colours.current) - histogram.right) <= 2 * scale);

    const PlotPixels caught(RenderPlot(PlotKind::Caught, figures, PlotSize, scale,
                                       QApplication::palette(), QApplication::font()),
                            colours.text);
    QVERIFY(std::abs(caught.LineColumn(colours.current) - caught.right) <= 2 * scale);
    // Not a flat line: the curve stands low at the axis's start and high at its end.
    const double height = caught.axisRow - caught.top;
    const auto shareAtColumn = [&](int column) {
        return (caught.axisRow - caught.MeanRow(column, colours.bar)) / height;
    };
    // (At a share of 0 the curve may lie under the axis line, which is drawn over it.)
    const int start = caught.axisColumn + 3;
    QVERIFY2(caught.MeanRow(start, colours.bar) < 0 || shareAtColumn(start) < 0.1,
             qPrintable(QString::number(shareAtColumn(start))));
    QVERIFY2(shareAtColumn(caught.right - 10) > 0.95,
             qPrintable(QString::number(shareAtColumn(caught.right - 10))));
}

// The legend of the late replies' colour only where a late reply is drawn.
void TestPlotPainting::lateLegendOnlyWithLateReplies() {
    const PlotColours colours = Colours();
    const auto render = [](const std::vector<PlotSample> &samples) {
        return RenderPlot(PlotKind::ReplyTimes, FiguresOf(samples, MarksOf(30ms)), PlotSize, 1,
                          QApplication::palette(), QApplication::font());
    };
    QCOMPARE(ExactPixels(render(RepliesAfter({20, 40, 60})), colours.late), 0);
    std::vector<PlotSample> withLate = RepliesAfter({20, 40, 60});
    withLate.push_back({400'000, TrafficMicros(350'000), TrafficCause::LateReply, std::nullopt});
    QVERIFY(ExactPixels(render(withLate), colours.late) > 0);
}

QTEST_MAIN(TestPlotPainting)
#include "test_plot_painting.moc"
