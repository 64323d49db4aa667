#pragma once
// The Traffic window: every recorded attempt as a table row, the statistics of the rows shown,
// export and copy, and the repeat test. Non-modal; it reads the recorder's store, which records
// whether or not the window is open, and drives the repeat test through RepeatTestRunner.

#include "app/plots/traffic_evidence.h"
#include "ui_traffic_window.h"

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QCloseEvent;
class QShowEvent;
class QFileDevice;
class RepeatTestRunner;
class TrafficModel;
class TrafficPlotsWindow;
class TrafficStore;

class TrafficWindow : public QWidget, public Ui::TrafficWindow {
    Q_OBJECT
public:
    // The statistics line is worked out again at most this often while records arrive.
    static constexpr std::chrono::milliseconds StatisticsInterval{500};

    explicit TrafficWindow(TrafficStore *store, QWidget *parent = nullptr);
    ~TrafficWindow() override;

    // The repeat test's runner (not owned); without one, Start stays disabled.
    void SetRepeatRunner(RepeatTestRunner *runner);
    // Another window has the port to itself (the monitor listens): the repeat test's Start and
    // Find line settings wait until it lets go, and a line in the repeat test's box says why.
    void SetLineTaken(bool taken);

    TrafficModel *Model() const { return model_; }
    // The settings in force and the port, for the plots' marks and the evidence folder.
    void SetEvidenceContextSource(std::function<EvidenceContext()> source);
    // The plots of the records shown, made at the first call.
    TrafficPlotsWindow *ShowPlots();

    // Writes the records shown to the file; on failure a message box names the file and the
    // reason, and the records and any file already there stay as they were.
    bool ExportCsv(const QString &path);
    // The selected rows as tab-separated text with a header line, onto the clipboard.
    void CopySelectedRows();
    void ClearRecords();
    void StartRepeat();
    void StopRepeat();
    // Whether the table keeps the newest row in sight.
    bool FollowsNewest() const { return following_; }

signals:
    // The user asks for the line-settings finder; the tester window runs it.
    void FindLineSettingsRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void SetUpTable();
    int ColumnWidth(int column) const;
    void FitToColumnsReadFirst();
    void KeepOnScreen();
    void ShowDetails();
    void ConnectControls();
    void ExportClicked();
    bool WriteCsvRows(QFileDevice &file) const;
    bool ReplaceWithCsv(const QString &path, QString &error) const;
    bool WriteCsvInto(const QString &path, QString &error) const;
    std::optional<std::chrono::milliseconds> LateWindow() const;
    void FilterChanged();
    QString SelectedRowsText() const;
    void RowsArrived();
    void RowsLeftAtTop(int count);
    void StatisticsDue();
    void UpdateStatistics();
    void UpdateRepeatControls();
    void ShowProgress(int done, int count);

    TrafficStore *store_;
    TrafficModel *model_;
    RepeatTestRunner *runner_ = nullptr;
    QTimer statisticsTimer_;
    bool following_ = true;
    bool lineTaken_ = false;
    bool placed_ = false; // placed on the screen at its first showing
    QString lastExportFolder_;
    std::function<EvidenceContext()> contextSource_;
    TrafficPlotsWindow *plots_ = nullptr;
};
