#pragma once
// The three plots of the Traffic window drawn with QPainter into a rectangle, in the colours of
// a palette, text in the painter's font: the same drawing serves the window, the PNG files of
// the evidence folder and the tests, which look for these colours on the image.

#include "app/plots/plot_figures.h"

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QSize>

class QFont;
class QPainter;

enum class PlotKind { ReplyTimes, Caught, Failures };

struct PlotColours {
    QColor background;
    QColor text;
    QColor grid;
    QColor bar;       // replies, and the curve
    QColor late;      // late replies, and failures
    QColor current;   // the Response Delay in force and its wait
    QColor suggested; // the suggested Response Delay and its wait
};

PlotColours PlotColoursOf(const QPalette &palette);

void PaintPlot(QPainter &painter, const QRect &area, PlotKind kind, const PlotFigures &figures,
               const PlotColours &colours);

// The plot as an image of `size` logical pixels at a device pixel ratio of `scale`.
QImage RenderPlot(PlotKind kind, const PlotFigures &figures, QSize size, qreal scale,
                  const QPalette &palette, const QFont &font);

// "reply-times", "caught", "failures": the PNG files' names.
QString PlotFileStem(PlotKind kind);
