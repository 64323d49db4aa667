#pragma once
// The plots of the records the Traffic window shows (after its filter): reply times, replies
// caught against Response Delay, failures over time, and "Save evidence". While records arrive
// the plots are drawn again at most once a second, and only while the window is visible; their
// figures are then worked out off the GUI thread, from a copy of what the rows hold.

#include "app/plots/traffic_evidence.h"
#include "app/traffic/live_plots.h"
#include "ui_traffic_plots_window.h"

#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class TrafficModel;

class TrafficPlotsWindow : public QWidget, private Ui::TrafficPlotsWindow {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds UpdateInterval = LivePlots::UpdateInterval;

    TrafficPlotsWindow(TrafficModel *model, QWidget *parent = nullptr);

    // The settings in force and the port, asked at every update.
    void SetContextSource(std::function<EvidenceContext()> source);

    // The records shown, now.
    std::vector<TrafficRecord> RecordsShown() const;
    std::shared_ptr<const PlotFigures> Figures() const { return plots_->Figures(); }
    EvidenceContext Context() const;
    // Writes the evidence folder; on failure a message box says what failed.
    bool SaveEvidence(const QString &folder);
    // At once, in the GUI thread.
    void UpdatePlots();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void SaveEvidenceClicked();

    TrafficModel *model_;
    std::function<EvidenceContext()> contextSource_;
    LivePlots *plots_;
    QString lastFolder_;
};
