#include "app/monitor/monitor_plots_window.h"

#include <QAbstractItemModel>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

MonitorPlotsWindow::MonitorPlotsWindow(const QAbstractItemModel *frames, SampleSource samples,
                                       PlotMarks marks, QWidget *parent)
    : QWidget(parent, Qt::Window), samples_(std::move(samples)), marks_(marks),
      figures_(std::make_shared<const PlotFigures>()) {
    setupUi(this);
    replyTimesPlot->SetKind(PlotKind::ReplyTimes);
    caughtPlot->SetKind(PlotKind::Caught);
    failuresPlot->SetKind(PlotKind::Failures);
    updateTimer_.setSingleShot(true);
    updateTimer_.setInterval(UpdateInterval);
    connect(&updateTimer_, &QTimer::timeout, this, &MonitorPlotsWindow::UpdateInBackground);
    connect(&background_, &QFutureWatcher<PlotFigures>::finished, this,
            &MonitorPlotsWindow::BackgroundDone);
    connect(frames, &QAbstractItemModel::rowsInserted, this, &MonitorPlotsWindow::UpdateDue);
    connect(frames, &QAbstractItemModel::modelReset, this, &MonitorPlotsWindow::UpdateDue);
    ShowSlave(std::nullopt);
}

void MonitorPlotsWindow::ShowSlave(std::optional<std::uint8_t> slave) {
    slave_ = slave;
    setWindowTitle(slave ? tr("Monitor plots: slave %1").arg(*slave)
                         : tr("Monitor plots: all slaves"));
    if (isVisible())
        UpdatePlots();
}

void MonitorPlotsWindow::UpdateDue() {
    if (isVisible() && !updateTimer_.isActive())
        updateTimer_.start();
}

void MonitorPlotsWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    UpdatePlots();
}

void MonitorPlotsWindow::UpdatePlots() {
    updateTimer_.stop();
    ++updates_;
    Show(std::make_shared<const PlotFigures>(FiguresOf(samples_(slave_), marks_)));
}

// A long listening's figures take longer than a repaint may stall the window: one computation at
// a time runs in the pool, and what arrives meanwhile waits for the next.
void MonitorPlotsWindow::UpdateInBackground() {
    if (background_.isRunning()) {
        dueWhileBusy_ = true;
        return;
    }
    backgroundUpdate_ = ++updates_;
    background_.setFuture(QtConcurrent::run(
        [samples = samples_(slave_), marks = marks_] { return FiguresOf(samples, marks); }));
}

void MonitorPlotsWindow::BackgroundDone() {
    if (backgroundUpdate_ == updates_ && background_.future().resultCount() > 0)
        Show(std::make_shared<const PlotFigures>(background_.result()));
    if (std::exchange(dueWhileBusy_, false))
        UpdateDue();
}

void MonitorPlotsWindow::Show(std::shared_ptr<const PlotFigures> figures) {
    figures_ = std::move(figures);
    for (PlotCanvas *canvas : {replyTimesPlot, caughtPlot, failuresPlot})
        canvas->SetFigures(figures_);
}
