/*
 * Draws one of the three plots into a rectangle with plain QPainter calls. PaintPlot fills the
 * background and hands over to the function for the asked kind; each of these measures its labels,
 * gets a Frame from FrameOf, and then draws title, scales, data and marks, with the axis lines
 * last. The figures arrive worked out, so the work here is mapping values to pixels through a
 * local xOf in each plot. RenderPlot takes the same path onto an image. The drawing helpers leave
 * the pen changed, so each piece of drawing sets its own first.
 */
#include "app/plots/plot_painting.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>

using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

// "TrafficPlots" is the context the translations are looked up under; a text without a translation
// comes back as it is.
QString Tr(const char *text) {
    return QCoreApplication::translate("TrafficPlots", text);
}

// The length goes along because a string_view need not end in a null character.
QString CauseText(TrafficCause cause) {
    const std::string_view id = CauseId(cause);
    return QString::fromLatin1(id.data(), static_cast<qsizetype>(id.size()));
}

// Fractions are kept: 1500 microseconds give 1.5.
double Ms(microseconds time) {
    return static_cast<double>(time.count()) / 1000.0;
}

// 1, 2 or 5 × 10^n, at least `least`.
double RoundStep(double least) {
    // The floor of 1e-9 keeps the logarithm away from zero and negative input. A least of 27.5
    // gives the decade 10; 10 and 20 are too small, so the step is 50.
    const double decade = std::pow(10.0, std::floor(std::log10(std::max(least, 1e-9))));
    // The factor 0.999 forgives rounding: 20.01 still gets the step 20 and does not jump to 50.
    for (const double step : {1.0, 2.0, 5.0, 10.0})
        if (step * decade >= least * 0.999)
            return step * decade;
    return 10.0 * decade;
}

// Six significant digits hide the rounding left by adding steps up: 0.30000000000000004 shows as
// 0.3.
QString Number(double value) {
    return QString::number(value, 'g', 6);
}

// The plot's frame: title and marker lines above, tick labels and the axis title below, tick
// labels and the axis title on the left.
struct Frame {
    QRect area;
    QRect plot;
    // Height of one text line in the painter's font; margins, marker rows and label boxes are
    // counted in it.
    int line = 0;
};

// Leaves three and a half text lines above the plot, two and a half below and one on the right.
// With a line of 16 and labels 40 wide, the margins are 64 left, 56 above, 16 right and 40 below,
// so an area of 640 by 400 holds a plot of 560 by 304.
Frame FrameOf(const QRect &area, const QFontMetrics &metrics, int leftLabelWidth) {
    const int line = metrics.height();
    const int left = line + leftLabelWidth + line / 2;
    return {area, area.adjusted(left, 3 * line + line / 2, -line, -(2 * line + line / 2)), line};
}

void PaintTitle(QPainter &painter, const QRect &area, const Frame &frame, const QString &title,
                const PlotColours &colours) {
    painter.setPen(colours.text);
    QFont bold = painter.font();
    bold.setBold(true);
    // The bold font lives only between save and restore: marker texts and labels drawn later need
    // the plain font, which the frame was measured in.
    painter.save();
    painter.setFont(bold);
    painter.drawText(QRect(area.left() + frame.line / 2, area.top(), area.width(), frame.line),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.restore();
}

// A marker's text in the n-th line above the plot, beginning at x where it fits.
void PaintMarkerText(QPainter &painter, const Frame &frame, int x, int row, const QString &text,
                     const QColor &colour) {
    const int width = painter.fontMetrics().horizontalAdvance(text);
    // Centred on x, then pushed inside the plot. With a plot from 64 to 623 and a text 120 wide, x
    // = 70 would begin at 10 and is moved to 64. std::clamp needs its lower bound not above the
    // upper one, so the text has to fit the plot's width.
    const int left = std::clamp(x - width / 2, frame.plot.left(), frame.plot.right() - width);
    painter.setPen(colour);
    // Rows count downwards: row 0 begins three lines above the plot, row 2 ends right above it.
    // Marks at nearly the same x stay readable because each has a row of its own.
    painter.drawText(QRect(left, frame.plot.top() - (3 - row) * frame.line, width, frame.line),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
}

// x is taken as it stands; a value past the axis's end belongs to PaintEdgeMark.
void PaintMarkerLine(QPainter &painter, const Frame &frame, int x, const QColor &colour) {
    painter.setPen(QPen(colour, 2));
    painter.drawLine(x, frame.plot.top(), x, frame.plot.bottom());
}

// A mark whose value lies beyond the axis: a dashed line on the axis's end and its text with
// an arrow pointing past it, so the picture keeps the data's scale and still shows the mark.
void PaintEdgeMark(QPainter &painter, const Frame &frame, int row, const QString &text,
                   const QColor &colour) {
    painter.setPen(QPen(colour, 2, Qt::DashLine));
    painter.drawLine(frame.plot.right(), frame.plot.top(), frame.plot.right(), frame.plot.bottom());
    // With the right edge as x, the clamp in PaintMarkerText sets the text flush right, so the
    // arrow ends at the dashed line.
    PaintMarkerText(painter, frame, frame.plot.right(), row, text + QStringLiteral(" \u2192"),
                    colour);
}

// Horizontal grid lines with labels at round steps of 0 .. top.
void PaintYAxis(QPainter &painter, const Frame &frame, double top, double step, const QString &unit,
                const QString &title, const PlotColours &colours) {
    const QRect &plot = frame.plot;
    // The small tolerance keeps the topmost label when adding the steps up lands a hair above top.
    for (double value = 0; value <= top * 1.0001; value += step) {
        // QRect::bottom is the last row inside the rectangle, so the values spread over height - 1
        // rows and top lands on the first one. With bottom 359, height 304 and top 100, the value
        // 25 is 76 rows up, at y = 283.
        const int y =
            plot.bottom() - static_cast<int>(std::lround(value / top * (plot.height() - 1)));
        painter.setPen(colours.grid);
        // Zero gets its label but no grid line, since PaintAxisLines draws the axis there.
        if (value > 0)
            painter.drawLine(plot.left() + 1, y, plot.right(), y);
        painter.setPen(colours.text);
        const int labelsLeft = frame.area.left() + frame.line;
        painter.drawText(QRect(labelsLeft, y - frame.line / 2,
                               plot.left() - frame.line / 3 - labelsLeft, frame.line),
                         Qt::AlignRight | Qt::AlignVCenter, Number(value) + unit);
    }
    // After the turn by -90 degrees the text's x direction runs up the picture. The origin sits at
    // the plot's middle height, so a box as wide as the plot is high, begun at minus half of that,
    // centres the title along the axis.
    painter.save();
    painter.translate(frame.area.left(), plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRect(-plot.height() / 2, 0, plot.height(), frame.line), Qt::AlignCenter,
                     title);
    painter.restore();
}

// Tick labels under the axis at the given values, and the axis title below them.
void PaintXAxis(QPainter &painter, const Frame &frame, const std::vector<double> &ticks,
                const std::function<int(double)> &xOf, const QString &title,
                const PlotColours &colours) {
    const QRect &plot = frame.plot;
    painter.setPen(colours.text);
    // With no ticks xOf is never called and just the title is drawn; the plots without data depend
    // on this.
    for (const double value : ticks) {
        const int x = xOf(value);
        painter.drawLine(x, plot.bottom(), x, plot.bottom() + frame.line / 4);
        painter.drawText(
            QRect(x - frame.line * 3, plot.bottom() + frame.line / 4, frame.line * 6, frame.line),
            Qt::AlignHCenter | Qt::AlignTop, Number(value));
    }
    painter.drawText(
        QRect(plot.left(), plot.bottom() + frame.line + frame.line / 4, plot.width(), frame.line),
        Qt::AlignHCenter | Qt::AlignTop, title);
}

// Last, over bars, curve and markers, so that the axes stay whole.
void PaintAxisLines(QPainter &painter, const Frame &frame, const PlotColours &colours) {
    painter.setPen(colours.text);
    painter.drawLine(frame.plot.bottomLeft(), frame.plot.bottomRight());
    painter.drawLine(frame.plot.bottomLeft(), frame.plot.topLeft());
}

// Ticks from 0 in a round step no finer than end / count, give or take RoundStep's tolerance. An
// end of 70 with a count of 6 asks for 11.67, gets 20, and yields 0, 20, 40 and 60.
std::vector<double> LinearTicks(double end, int count) {
    std::vector<double> ticks;
    const double step = RoundStep(end / std::max(count, 1));
    for (double value = 0; value <= end * 1.0001; value += step)
        ticks.push_back(value);
    return ticks;
}

// 1, 2 and 5 of every decade within the span, and its ends where no round tick is near them.
std::vector<double> LogTicks(const DelaySpan &span) {
    std::vector<double> ticks;
    // Begins at the decade at or below the low end, which must be above zero, and lets Within drop
    // what lies outside. A span of 5 to 2000 starts at decade 1, keeps only 5 of it, and goes on
    // with 10, 20, 50 up to 2000.
    for (double decade = std::pow(10.0, std::floor(std::log10(span.low))); decade <= span.high;
         decade *= 10)
        for (const double step : {1.0, 2.0, 5.0})
            if (span.Within(step * decade))
                ticks.push_back(step * decade);
    // One tick does not show a scale. A span of 11 to 21 holds only 20, so the labels become 11
    // and 21.
    if (ticks.size() < 2)
        ticks = {span.low, span.high};
    return ticks;
}

void PaintNoData(QPainter &painter, const Frame &frame, const QString &text,
                 const PlotColours &colours) {
    painter.setPen(colours.text);
    painter.drawText(frame.plot, Qt::AlignCenter, text);
}

// Stacked bars, replies in time below and late ones above them, over an axis from 0 to the end of
// the last bin. The texts share the rows above the plot: the late legend in row 0, the wait in
// force in row 1, the suggested one in row 2.
void PaintReplyTimes(QPainter &painter, const QRect &area, const PlotFigures &figures,
                     const PlotColours &colours) {
    const Frame frame = FrameOf(area, painter.fontMetrics(),
                                painter.fontMetrics().horizontalAdvance(QStringLiteral("00000")));
    PaintTitle(painter, area, frame, Tr("Reply times"), colours);
    const ReplyTimeHistogram &histogram = figures.histogram;
    const QRect &plot = frame.plot;
    const double endMs = Ms(histogram.binWidth * static_cast<std::int64_t>(histogram.bins.size()));
    // Without bins endMs is 0 and xOf would divide by it, so this case is finished before xOf
    // exists.
    if (histogram.bins.empty()) {
        PaintXAxis(
            painter, frame, {}, [](double) { return 0; }, Tr("reply time (ms)"), colours);
        PaintNoData(painter, frame, Tr("No reply times"), colours);
        PaintAxisLines(painter, frame, colours);
        return;
    }
    const auto xOf = [&](double ms) {
        return plot.left() + static_cast<int>(std::lround(ms / endMs * (plot.width() - 1)));
    };
    // Room above the tallest bar, up to a round count.
    const double largest = std::max(1.0, static_cast<double>(histogram.Largest()));
    // Aims at about four steps with a tenth of headroom. A largest bin of 40 asks for 44 / 4 = 11,
    // so the step is 20 and top becomes 60. The minimum of 1 in largest keeps top above zero when
    // no bin holds a reply.
    const double countStep = RoundStep(largest * 1.1 / 4);
    const double top = countStep * std::ceil(largest * 1.1 / countStep);
    PaintYAxis(painter, frame, top, countStep, {}, Tr("replies"), colours);
    const double widthMs = Ms(histogram.binWidth);
    for (std::size_t index = 0; index < histogram.bins.size(); ++index) {
        const HistogramBin &bin = histogram.bins[index];
        // A pixel is taken off at either side so that neighbouring bars stay apart; the minimum
        // width below keeps bars visible when bins are only a pixel or two wide.
        const int left = xOf(widthMs * static_cast<double>(index)) + 1;
        const int right = xOf(widthMs * static_cast<double>(index + 1)) - 1;
        const int width = std::max(1, right - left);
        const auto heightOf = [&](std::size_t count) {
            return static_cast<int>(
                std::lround(static_cast<double>(count) / top * (plot.height() - 1)));
        };
        const int onTime = heightOf(bin.onTime);
        // The difference of two rounded heights, so the stack ends where the whole count belongs.
        // At 5.05 pixels a reply, seven in time and seven late give 35 and 71 - 35 = 36; rounding
        // each part alone would end a pixel short.
        const int late = heightOf(bin.onTime + bin.late) - onTime;
        // The bars end one row above plot.bottom(), the row of the axis line.
        painter.fillRect(left, plot.bottom() - onTime, width, onTime, colours.bar);
        painter.fillRect(left, plot.bottom() - onTime - late, width, late, colours.late);
    }
    PaintXAxis(painter, frame, LinearTicks(endMs, 6), xOf, Tr("reply time (ms)"), colours);
    // The origin is asked first: the monitor's wait is named a reply bound whether or not
    // waitGiven is set.
    const QString currentText = figures.marks.origin == PlotOrigin::Monitor
                                    ? Tr("reply bound %1 ms").arg(Number(Ms(figures.marks.wait)))
                                : figures.marks.waitGiven
                                    ? Tr("wait %1 ms").arg(Number(Ms(figures.marks.wait)))
                                    : Tr("wait %1 ms (Response Delay %2)")
                                          .arg(Number(Ms(figures.marks.wait)))
                                          .arg(figures.marks.responseDelay.count());
    // Past endMs, xOf would return a column outside the plot.
    if (Ms(figures.marks.wait) > endMs) {
        PaintEdgeMark(painter, frame, 1, currentText, colours.current);
    } else {
        const int current = xOf(Ms(figures.marks.wait));
        PaintMarkerLine(painter, frame, current, colours.current);
        PaintMarkerText(painter, frame, current, 1, currentText, colours.current);
    }
    if (const auto suggested = figures.Suggested()) {
        const microseconds wait = ReplyWait(*suggested);
        // The mark stands at the wait, not at the delay itself, because this axis shows reply
        // times; ReplyWait turns the one into the other.
        const int x = xOf(Ms(wait));
        PaintMarkerLine(painter, frame, x, colours.suggested);
        PaintMarkerText(painter, frame, x, 2,
                        Tr("suggested Response Delay %1 (wait %2 ms)")
                            .arg(suggested->count())
                            .arg(Number(Ms(wait))),
                        colours.suggested);
    }
    // The right edge as x sets this legend flush right, through the clamp in PaintMarkerText.
    if (figures.AnyLate())
        PaintMarkerText(painter, frame, plot.right(), 0, Tr("late replies"), colours.late);
    PaintAxisLines(painter, frame, colours);
}

// Looks for exactly this delay and does not interpolate; a delay without a point in the curve
// gives 0.
double ShareAt(const std::vector<CatchPoint> &curve, milliseconds delay) {
    for (const CatchPoint &point : curve)
        if (point.responseDelay == delay)
            return point.share;
    return 0;
}

// A step line of the share caught over a logarithmic delay axis. The line asks CaughtAt for the
// delay of each pixel column, while the percentages in the marks' texts come from the points of
// figures.curve through ShareAt.
void PaintCaught(QPainter &painter, const QRect &area, const PlotFigures &figures,
                 const PlotColours &colours) {
    const Frame frame = FrameOf(area, painter.fontMetrics(),
                                painter.fontMetrics().horizontalAdvance(QStringLiteral("100 %")));
    PaintTitle(painter, area, frame, Tr("Replies caught against Response Delay"), colours);
    const QRect &plot = frame.plot;
    const DelaySpan &span = figures.delays;
    // A delay is placed by its logarithm, so equal ratios take equal widths: on an axis from 5 to
    // 500, 50 sits in the middle. This needs a low end above zero and a high end above the low
    // one.
    const double low = std::log(span.low);
    const double high = std::log(span.high);
    const auto xOf = [&](double delayMs) {
        return plot.left() + static_cast<int>(std::lround((std::log(delayMs) - low) / (high - low) *
                                                          (plot.width() - 1)));
    };
    // Takes a share from 0 to 1, while the y axis is labelled 0 to 100; both spread over the same
    // height - 1 rows, so a share of 0.25 meets the 25 % grid line.
    const auto yOf = [&](double share) {
        return plot.bottom() - static_cast<int>(std::lround(share * (plot.height() - 1)));
    };
    PaintYAxis(painter, frame, 100, 25, Tr(" %"), Tr("replies caught"), colours);
    const QString axisTitle = Tr("Response Delay (ms); each waits ten times as long");
    PaintXAxis(painter, frame, LogTicks(span), xOf, axisTitle, colours);
    if (figures.summary.replyTimes) {
        // A step at every pixel column: the share a delay catches changes only at reply times.
        QPolygon line;
        for (int x = plot.left(); x <= plot.right(); ++x) {
            // The inverse of xOf: from a pixel column back to its delay. The max keeps a plot one
            // pixel wide from dividing by zero.
            const double delay =
                std::exp(low + (high - low) * (x - plot.left()) / std::max(1, plot.width() - 1));
            const int y = yOf(figures.CaughtAt(delay));
            // Adds the corner of the step. Going from (100, 200) to a height of 180 at x = 101,
            // the line first runs to (101, 200) and then straight up; without the corner it would
            // slope.
            if (!line.isEmpty() && line.last().y() != y)
                line << QPoint(x, line.last().y());
            line << QPoint(x, y);
        }
        painter.setPen(QPen(colours.bar, 2));
        painter.drawPolyline(line);
    } else {
        PaintNoData(painter, frame, Tr("No reply times"), colours);
    }
    const auto mark = [&](milliseconds delay, int row, const QString &text, const QColor &colour) {
        // QString::arg fills the lowest-numbered place left. A text that already had its wait put
        // in for %1 still has %2 and %3, which take the delay and the share here; a text with only
        // %1 and %2 works the same way.
        const QString words =
            text.arg(delay.count())
                .arg(QString::number(ShareAt(figures.curve, delay) * 100, 'f', 1));
        const auto value = static_cast<double>(delay.count());
        // The same tolerance as in DelaySpan::Within, so a mark on the axis's very end keeps its
        // solid line.
        if (value > span.high * 1.001) {
            PaintEdgeMark(painter, frame, row, words, colour);
            return;
        }
        // A delay below the axis is marked at its left end; this also keeps a delay of 0 away from
        // the logarithm.
        const int x = xOf(std::max(value, span.low));
        PaintMarkerLine(painter, frame, x, colour);
        PaintMarkerText(painter, frame, x, row, words, colour);
    };
    const QString currentText = figures.marks.origin == PlotOrigin::Monitor
                                    ? Tr("reply bound %1 ms, as Response Delay %2: %3 % caught")
                                          .arg(Number(Ms(figures.marks.wait)))
                                : figures.marks.waitGiven
                                    ? Tr("wait %1 ms, as Response Delay %2: %3 % caught")
                                          .arg(Number(Ms(figures.marks.wait)))
                                    : Tr("Response Delay %1: %2 % caught");
    mark(figures.marks.responseDelay, 1, currentText, colours.current);
    if (const auto suggested = figures.Suggested())
        mark(*suggested, 2, Tr("suggested %1: %2 % caught"), colours.suggested);
    PaintAxisLines(painter, frame, colours);
}

// One lane for each cause the timeline lists, over a shared time axis. The bars of all lanes are
// scaled to the same largest count, so their heights compare across causes.
void PaintFailures(QPainter &painter, const QRect &area, const PlotFigures &figures,
                   const PlotColours &colours) {
    const FailureTimeline &timeline = figures.failures;
    const std::vector<TrafficCause> causes = timeline.Causes();
    // The labels are measured before the frame is made, because the frame's left margin follows
    // from the widest cause name, with room for four digits at least.
    int labelWidth = painter.fontMetrics().horizontalAdvance(QStringLiteral("0000"));
    for (const TrafficCause cause : causes)
        labelWidth =
            std::max(labelWidth, painter.fontMetrics().horizontalAdvance(CauseText(cause)));
    const Frame frame = FrameOf(area, painter.fontMetrics(), labelWidth);
    PaintTitle(painter, area, frame, Tr("Failures over time"), colours);
    const QRect &plot = frame.plot;
    const double endS = static_cast<double>(timeline.Duration().count()) / 1e6;
    // A timeline without length puts every time at the left edge and avoids the division by zero;
    // it gets no ticks either.
    const auto xOf = [&](double seconds) {
        return plot.left() +
               static_cast<int>(std::lround(endS > 0 ? seconds / endS * (plot.width() - 1) : 0));
    };
    const FailureScale scale = FailureScaleOf(timeline);
    const QString timeTitle = figures.marks.origin == PlotOrigin::Monitor
                                  ? Tr("time since listening began (s)")
                                  : Tr("time since the first record shown (s)");
    // The scale is explained only where there are bars to read. The first arg call fills %1 and %2
    // together, the second fills %3.
    PaintXAxis(painter, frame, endS > 0 ? LinearTicks(endS, 6) : std::vector<double>{}, xOf,
               causes.empty() ? timeTitle
                              : Tr("%1; a bar: the failures of %2 s, a full lane %3")
                                    .arg(timeTitle, QString::number(scale.sliceSeconds, 'g', 2))
                                    .arg(scale.most),
               colours);
    // Returns before the plot's height is divided by the number of causes. The text tells a
    // timeline without slices from one whose slices hold no failure.
    if (causes.empty()) {
        PaintNoData(painter, frame, timeline.slices.empty() ? Tr("No records") : Tr("No failures"),
                    colours);
        PaintAxisLines(painter, frame, colours);
        return;
    }
    const std::size_t most = std::max<std::size_t>(scale.most, 1);
    // Whole pixels: a height of 304 for three causes gives lanes of 101 and leaves one row over at
    // the bottom.
    const int laneHeight = plot.height() / static_cast<int>(causes.size());
    const double sliceS = static_cast<double>(timeline.sliceLength.count()) / 1e6;
    for (std::size_t lane = 0; lane < causes.size(); ++lane) {
        const int bottom = plot.top() + laneHeight * static_cast<int>(lane + 1);
        painter.setPen(colours.text);
        painter.drawText(
            QRect(area.left(), bottom - laneHeight, plot.left() - area.left() - 4, laneHeight),
            Qt::AlignRight | Qt::AlignVCenter, CauseText(causes[lane]));
        painter.setPen(colours.grid);
        painter.drawLine(plot.left() + 1, bottom, plot.right(), bottom);
        // The lane's scale: its top stands for the most failures of one slice.
        painter.setPen(colours.text);
        painter.drawText(QRect(plot.left() + frame.line / 4, bottom - laneHeight + 1,
                               plot.width() / 2, frame.line),
                         Qt::AlignLeft | Qt::AlignTop, QString::number(most));
        for (std::size_t index = 0; index < timeline.slices.size(); ++index) {
            // byCause is indexed by the cause's enum value, not by its lane.
            const std::size_t count =
                timeline.slices[index].byCause[static_cast<std::size_t>(causes[lane])];
            // Must come before the height is worked out: its minimum of one pixel would draw a bar
            // for no failures.
            if (count == 0)
                continue;
            const int left = xOf(sliceS * static_cast<double>(index));
            // Leaves a pixel free before the next slice, yet draws at least one pixel where slices
            // are narrower than that.
            const int right = std::max(left + 1, xOf(sliceS * static_cast<double>(index + 1)) - 1);
            // Three rows are kept free under the line of the lane above. With a lane of 101 and
            // most = 8, two failures give 2 / 8 * 98 = 24.5, drawn as 25. A single failure beside
            // a slice of 500 would round to 0 and still gets one pixel.
            const int height = std::max(
                1, static_cast<int>(std::lround(static_cast<double>(count) /
                                                static_cast<double>(most) * (laneHeight - 3))));
            painter.fillRect(left, bottom - height, right - left, height, colours.late);
        }
    }
    PaintAxisLines(painter, frame, colours);
}

} // namespace

PlotColours PlotColoursOf(const QPalette &palette) {
    // Lightness runs from 0 to 255, so a base in the darker half picks the brighter set of mark
    // colours.
    const bool dark = palette.color(QPalette::Base).lightness() < 128;
    // The values fill PlotColours by position; reordering its members means reordering this list.
    return {palette.color(QPalette::Base),
            palette.color(QPalette::Text),
            palette.color(QPalette::Midlight),
            palette.color(QPalette::Highlight),
            dark ? QColor(0xff, 0x7a, 0x5c) : QColor(0xd0, 0x3a, 0x1c),
            dark ? QColor(0xd8, 0x8c, 0xf0) : QColor(0x8a, 0x2b, 0xa8),
            dark ? QColor(0x6c, 0xd8, 0x7c) : QColor(0x1e, 0x8a, 0x3a)};
}

void PaintPlot(QPainter &painter, const QRect &area, PlotKind kind, const PlotFigures &figures,
               const PlotColours &colours) {
    // The caller's painter gets its pen, font and render hints back at the end, whatever the plot
    // functions changed.
    painter.save();
    // Without antialiasing, lines and bars keep the exact colours of PlotColours and do not blend
    // at their edges, so a search for such a colour on the image finds it.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(area, colours.background);
    switch (kind) {
    case PlotKind::ReplyTimes:
        PaintReplyTimes(painter, area, figures, colours);
        break;
    case PlotKind::Caught:
        PaintCaught(painter, area, figures, colours);
        break;
    case PlotKind::Failures:
        PaintFailures(painter, area, figures, colours);
        break;
    }
    painter.restore();
}

QImage RenderPlot(PlotKind kind, const PlotFigures &figures, QSize size, qreal scale,
                  const QPalette &palette, const QFont &font) {
    // A size of 640 by 360 at a scale of 2 makes 1280 by 720 pixels. The ratio is set before the
    // painter begins, so PaintPlot still works in 640 by 360. The new image's pixels are undefined
    // until PaintPlot fills the background.
    QImage image(size * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setFont(font);
    PaintPlot(painter, QRect(QPoint(0, 0), size), kind, figures, PlotColoursOf(palette));
    return image;
}

// The switch has no default, so a compiler can warn when a new kind lacks its name here.
QString PlotFileStem(PlotKind kind) {
    switch (kind) {
    case PlotKind::ReplyTimes:
        return QStringLiteral("reply-times");
    case PlotKind::Caught:
        return QStringLiteral("caught");
    case PlotKind::Failures:
        return QStringLiteral("failures");
    }
    return {};
}
