#pragma once
// The three plots of a window kept up to date while records arrive: drawn again at most once an
// interval and only while the window is visible. The GUI thread only takes a snapshot of the
// samples; their figures are worked out in the pool, one computation at a time, and figures of
// a snapshot older than those shown are dropped.

#include "app/plots/plot_figures.h"

#include <QFutureWatcher>
#include <QObject>
#include <QTimer>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class PlotCanvas;
class QWidget;

class LivePlots : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds UpdateInterval{1000};

    struct Snapshot {
        std::vector<PlotSample> samples;
        PlotMarks marks;
    };
    using SnapshotSource = std::function<Snapshot()>;

    // The canvases are the histogram, the caught share and the failures, in that order.
    LivePlots(QWidget *window, std::array<PlotCanvas *, 3> canvases, SnapshotSource snapshot);

    // Something changed: an update within the interval, if the window is visible.
    void UpdateDue();
    // At once, in the GUI thread.
    void UpdateNow();
    std::shared_ptr<const PlotFigures> Figures() const { return figures_; }

private:
    void UpdateInBackground();
    void BackgroundDone();
    void Show(std::shared_ptr<const PlotFigures> figures);

    QWidget *window_;
    std::array<PlotCanvas *, 3> canvases_;
    SnapshotSource snapshot_;
    std::shared_ptr<const PlotFigures> figures_;
    QTimer updateTimer_;
    QFutureWatcher<PlotFigures> background_;
    std::uint64_t updates_ = 0;
    std::uint64_t backgroundUpdate_ = 0;
    bool dueWhileBusy_ = false;
};
