/*
 * Gathers change notices behind a single-shot timer, computes the figures in a pool thread and
 * hands them to the canvases when the watcher reports the end. UpdateNow bypasses timer and pool;
 * the shared update counter settles which result counts.
 */
#include "app/traffic/live_plots.h"

#include "app/traffic/plot_canvas.h"

#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

LivePlots::LivePlots(QWidget *window, std::array<PlotCanvas *, 3> canvases, SnapshotSource snapshot)
    : QObject(window), window_(window), canvases_(canvases), snapshot_(std::move(snapshot)),
      figures_(std::make_shared<const PlotFigures>()) {
    canvases_[0]->SetKind(PlotKind::ReplyTimes);
    canvases_[1]->SetKind(PlotKind::Caught);
    canvases_[2]->SetKind(PlotKind::Failures);
    updateTimer_.setSingleShot(true);
    updateTimer_.setInterval(UpdateInterval);
    connect(&updateTimer_, &QTimer::timeout, this, &LivePlots::UpdateInBackground);
    connect(&background_, &QFutureWatcher<PlotFigures>::finished, this, &LivePlots::BackgroundDone);
}

void LivePlots::UpdateDue() {
    // A running timer is left alone: restarting it at each notice would postpone the redraw for as
    // long as records keep coming.
    if (window_->isVisible() && !updateTimer_.isActive())
        updateTimer_.start();
}

void LivePlots::UpdateNow() {
    updateTimer_.stop();
    ++updates_;
    Snapshot now = snapshot_();
    Show(std::make_shared<const PlotFigures>(FiguresOf(now.samples, now.marks)));
}

// With 100,000 records the figures take longer than a repaint may stall the window.
void LivePlots::UpdateInBackground() {
    if (background_.isRunning()) {
        dueWhileBusy_ = true;
        return;
    }
    backgroundUpdate_ = ++updates_;
    // The capture calls snapshot_ here, before the pool thread starts work.
    background_.setFuture(
        QtConcurrent::run([now = snapshot_()] { return FiguresOf(now.samples, now.marks); }));
}

void LivePlots::BackgroundDone() {
    // If UpdateNow raised updates_ from 4 to 5 meanwhile, backgroundUpdate_ is still 4 and the
    // older result is dropped.
    if (backgroundUpdate_ == updates_ && background_.future().resultCount() > 0)
        Show(std::make_shared<const PlotFigures>(background_.result()));
    if (std::exchange(dueWhileBusy_, false))
        UpdateDue();
}

void LivePlots::Show(std::shared_ptr<const PlotFigures> figures) {
    figures_ = std::move(figures);
    for (PlotCanvas *canvas : canvases_)
        canvas->SetFigures(figures_);
}
