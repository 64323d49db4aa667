#pragma once
// The reply-time plots of what the monitor heard from one slave, or from every slave: reply
// times against the monitor's bound on a reply, replies caught against Response Delay, failures
// over the listening. Drawn again at most once a second while frames arrive and the window is
// visible; the GUI thread only takes the slave's samples, their figures are worked out in the
// pool.

#include "app/plots/plot_figures.h"
#include "app/traffic/live_plots.h"
#include "ui_monitor_plots_window.h"

#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractItemModel;

class MonitorPlotsWindow : public QWidget, private Ui::MonitorPlotsWindow {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds UpdateInterval = LivePlots::UpdateInterval;
    // The samples of a slave's records (every slave's without one), as they are now.
    using SampleSource = std::function<std::vector<PlotSample>(std::optional<std::uint8_t>)>;

    // `frames` is watched for new and cleared rows; `samples` reads them.
    MonitorPlotsWindow(const QAbstractItemModel *frames, SampleSource samples, PlotMarks marks,
                       QWidget *parent = nullptr);

    // Whose plots; the title says which.
    void ShowSlave(std::optional<std::uint8_t> slave);
    std::optional<std::uint8_t> Slave() const { return slave_; }
    std::shared_ptr<const PlotFigures> Figures() const { return plots_->Figures(); }
    // At once, in the GUI thread.
    void UpdatePlots();

protected:
    void showEvent(QShowEvent *event) override;

private:
    SampleSource samples_;
    PlotMarks marks_;
    std::optional<std::uint8_t> slave_;
    LivePlots *plots_;
};
