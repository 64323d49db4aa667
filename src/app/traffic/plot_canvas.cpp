/*
 * Paints one plot by passing the widget's rectangle, palette and current figures to PaintPlot at
 * each paint event, while the setters store their value and request a repaint.
 */
#include "app/traffic/plot_canvas.h"

#include <QPainter>

// Starts with an empty PlotFigures, as paintEvent dereferences figures_ unchecked; SetFigures must
// not be given null either.
PlotCanvas::PlotCanvas(QWidget *parent)
    : QWidget(parent), figures_(std::make_shared<const PlotFigures>()) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PlotCanvas::SetKind(PlotKind kind) {
    kind_ = kind;
    update();
}

void PlotCanvas::SetFigures(std::shared_ptr<const PlotFigures> figures) {
    figures_ = std::move(figures);
    update();
}

// Room for the axis texts and some 40 bars, in lines of the widget's font.
QSize PlotCanvas::sizeHint() const {
    const int line = fontMetrics().height();
    return {line * 40, line * 16};
}

QSize PlotCanvas::minimumSizeHint() const {
    const int line = fontMetrics().height();
    return {line * 24, line * 10};
}

void PlotCanvas::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    PaintPlot(painter, rect(), kind_, *figures_, PlotColoursOf(palette()));
}
