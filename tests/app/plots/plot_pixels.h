#pragma once
// Reading a rendered plot back from its pixels: where the axes stand, which columns hold a
// colour and how many of its pixels each holds. Only exact colours count, so antialiased text
// never passes for a bar or a line.

#include <QColor>
#include <QImage>
#include <vector>

struct PlotPixels {
    explicit PlotPixels(const QImage &image, const QColor &axis);

    // The plot's inside: right of the vertical axis, above the horizontal one, below the top
    // of the vertical axis.
    int axisRow = 0;
    int axisColumn = 0;
    int top = 0;
    int right = 0; // the end of the horizontal axis

    // Pixels of the colour in each column of the inside (index = column).
    std::vector<int> CountByColumn(const QColor &colour) const;
    // The column holding the most pixels of the colour: a marker's line (the middle of a line
    // two pixels wide).
    double LineColumn(const QColor &colour) const;
    // The mean row of the colour's pixels in the column; -1 without any.
    double MeanRow(int column, const QColor &colour) const;

    // Runs of neighbouring columns holding the colour, with the tallest count in each.
    struct Run {
        int first = 0;
        int last = 0;
        int height = 0;
        int lowestRow = 0; // the bottom of the run's pixels
    };
    std::vector<Run> Runs(const QColor &colour) const;
    // Runs of neighbouring rows of the inside holding the colour anywhere.
    int RowRuns(const QColor &colour) const;

private:
    bool Is(int x, int y, const QColor &colour) const { return image_.pixel(x, y) == colour.rgb(); }
    QImage image_;
};
