/*
 * Ties the monitor's frame table to the reply-time plots: new rows and resets ask for an update
 * through UpdateDue, while a change of slave or showing the window goes through UpdatePlots.
 */
#include "app/monitor/monitor_plots_window.h"

#include <QAbstractItemModel>
#include <utility>

MonitorPlotsWindow::MonitorPlotsWindow(const QAbstractItemModel *frames, SampleSource samples,
                                       PlotMarks marks, QWidget *parent)
    : QWidget(parent, Qt::Window), samples_(std::move(samples)), marks_(marks) {
    setupUi(this);
    // Reads slave_ at each call, so a snapshot follows the latest ShowSlave.
    plots_ = new LivePlots(this, {replyTimesPlot, caughtPlot, failuresPlot}, [this] {
        return LivePlots::Snapshot{samples_(slave_), marks_};
    });
    connect(frames, &QAbstractItemModel::rowsInserted, plots_, &LivePlots::UpdateDue);
    connect(frames, &QAbstractItemModel::modelReset, plots_, &LivePlots::UpdateDue);
    ShowSlave(std::nullopt);
}

void MonitorPlotsWindow::ShowSlave(std::optional<std::uint8_t> slave) {
    slave_ = slave;
    setWindowTitle(slave ? tr("Monitor plots: slave %1").arg(*slave)
                         : tr("Monitor plots: all slaves"));
    // A hidden window is left alone; showEvent draws it when it appears.
    if (isVisible())
        UpdatePlots();
}

void MonitorPlotsWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    UpdatePlots();
}

void MonitorPlotsWindow::UpdatePlots() {
    plots_->UpdateNow();
}
