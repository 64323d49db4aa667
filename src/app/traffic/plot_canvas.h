#pragma once
// One of the Traffic window's plots in a widget of its own, in the widget's palette and font.

#include "app/plots/plot_painting.h"

#include <QWidget>
#include <memory>

class PlotCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PlotCanvas(QWidget *parent = nullptr);

    void SetKind(PlotKind kind);
    // The figures are shared by the three plots of one window.
    void SetFigures(std::shared_ptr<const PlotFigures> figures);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PlotKind kind_ = PlotKind::ReplyTimes;
    std::shared_ptr<const PlotFigures> figures_;
};
