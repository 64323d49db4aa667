#pragma once
// The plots of the records the Traffic window shows (after its filter): reply times, replies
// caught against Response Delay, failures over time, and "Save evidence". While records arrive
// the plots are drawn again at most once a second, and only while the window is visible; their
// figures are then worked out off the GUI thread, from a copy of what the rows hold.

#include "app/plots/traffic_evidence.h"
#include "ui_traffic_plots_window.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class TrafficModel;

class TrafficPlotsWindow : public QWidget, private Ui::TrafficPlotsWindow {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds UpdateInterval{1000};

    TrafficPlotsWindow(TrafficModel *model, QWidget *parent = nullptr);

    // The settings in force and the port, asked at every update.
    void SetContextSource(std::function<EvidenceContext()> source);

    // The records shown, now.
    std::vector<TrafficRecord> RecordsShown() const;
    std::shared_ptr<const PlotFigures> Figures() const { return figures_; }
    EvidenceContext Context() const;
    // Writes the evidence folder; on failure a message box says what failed.
    bool SaveEvidence(const QString &folder);
    // At once, in the GUI thread.
    void UpdatePlots();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void UpdateDue();
    void UpdateInBackground();
    void BackgroundDone();
    void Show(std::shared_ptr<const PlotFigures> figures);
    void SaveEvidenceClicked();

    TrafficModel *model_;
    std::function<EvidenceContext()> contextSource_;
    std::shared_ptr<const PlotFigures> figures_;
    QTimer updateTimer_;
    QFutureWatcher<PlotFigures> background_;
    // Every update counts: figures of rows older than those shown are dropped.
    std::uint64_t updates_ = 0;
    std::uint64_t backgroundUpdate_ = 0;
    bool dueWhileBusy_ = false;
    QString lastFolder_;
};
