/*
 * Finds a plot's axes in a rendered image by colour, then measures other colours relative to them.
 * The constructor must settle the axis row, column and extents first, since every later scan takes
 * its bounds from them. Column counts feed both the marker position and the grouping into bars,
 * while the row scans read the pixels directly. Rows grow downward, so a larger row is lower in
 * the plot.
 */
#include "plot_pixels.h"

#include <algorithm>

PlotPixels::PlotPixels(const QImage &image, const QColor &axis)
    : image_(image.convertToFormat(QImage::Format_RGB32)) {
    // Starting below zero lets row 0 win even with no match; the strict comparison keeps the
    // topmost of equal rows.
    int most = -1;
    for (int y = 0; y < image_.height(); ++y) {
        int count = 0;
        for (int x = 0; x < image_.width(); ++x)
            count += Is(x, y, axis);
        if (count > most) {
            most = count;
            axisRow = y;
        }
    }
    most = -1;
    for (int x = 0; x < image_.width(); ++x) {
        int count = 0;
        for (int y = 0; y < image_.height(); ++y)
            count += Is(x, y, axis);
        if (count > most) {
            most = count;
            axisColumn = x;
        }
    }
    // Walks outward from the crossing and stops at the first pixel of another colour.
    right = axisColumn;
    while (right + 1 < image_.width() && Is(right + 1, axisRow, axis))
        ++right;
    top = axisRow;
    while (top > 0 && Is(axisColumn, top - 1, axis))
        --top;
}

std::vector<int> PlotPixels::CountByColumn(const QColor &colour) const {
    std::vector<int> counts(static_cast<std::size_t>(image_.width()), 0);
    for (int x = axisColumn + 1; x < image_.width(); ++x)
        for (int y = top; y < axisRow; ++y)
            counts[static_cast<std::size_t>(x)] += Is(x, y, colour);
    return counts;
}

double PlotPixels::LineColumn(const QColor &colour) const {
    const std::vector<int> counts = CountByColumn(colour);
    const int most = *std::max_element(counts.begin(), counts.end());
    double sum = 0;
    int columns = 0;
    // Averages the columns tied for the most: 200 and 201 give 200.5.
    for (std::size_t x = 0; x < counts.size(); ++x)
        if (most > 0 && counts[x] == most) {
            sum += static_cast<double>(x);
            ++columns;
        }
    return columns ? sum / columns : -1;
}

double PlotPixels::MeanRow(int column, const QColor &colour) const {
    double sum = 0;
    int rows = 0;
    // Includes the axis row, which the column counts leave out.
    for (int y = top; y <= axisRow; ++y)
        if (Is(column, y, colour)) {
            sum += y;
            ++rows;
        }
    return rows ? sum / rows : -1;
}

std::vector<PlotPixels::Run> PlotPixels::Runs(const QColor &colour) const {
    const std::vector<int> counts = CountByColumn(colour);
    std::vector<Run> runs;
    for (int x = 0; x < static_cast<int>(counts.size()); ++x) {
        const int count = counts[static_cast<std::size_t>(x)];
        if (count == 0)
            continue;
        // A gap starts a new run: columns 5, 6 and 9 give 5–6 and 9–9.
        if (runs.empty() || runs.back().last != x - 1)
            runs.push_back({x, x, 0, 0});
        Run &run = runs.back();
        run.last = x;
        run.height = std::max(run.height, count);
        // Scanning upward, the first match is the column's lowest pixel.
        for (int y = axisRow - 1; y >= top; --y)
            if (Is(x, y, colour)) {
                run.lowestRow = std::max(run.lowestRow, y);
                break;
            }
    }
    return runs;
}

int PlotPixels::RowRuns(const QColor &colour) const {
    int runs = 0;
    bool inside = false;
    for (int y = top; y < axisRow; ++y) {
        bool here = false;
        for (int x = axisColumn + 1; x <= right && !here; ++x)
            here = Is(x, y, colour);
        // Counts only the step from an empty row to a coloured one.
        runs += here && !inside;
        inside = here;
    }
    return runs;
}
