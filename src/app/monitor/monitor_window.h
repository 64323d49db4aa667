#pragma once
// The Monitor window: the passive monitor on the tester's port, opened so it cannot send. The
// frames it hears in a table (time, direction, slave, function, fields, hex, cause), the census
// per slave below, Start/Stop, Clear and a CSV export. While it listens the port is the
// monitor's, and the tester's test commands wait.

#include "modbus/monitor/bus_monitor.h"
#include "modbus/monitor/monitor_store.h"
#include "platform/ports/line_settings.h"
#include "ui_monitor_window.h"

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class ListenPort;
class MonitorModel;
class MonitorPlotsWindow;

struct MonitorLine {
    QString device; // empty: no such port
    LineSettings line;
};

// Whoever else uses the port in this program: it lets go before the monitor opens the port,
// and has it back when the listening ends or could not begin.
struct PortLender {
    std::function<bool()> lend; // false: it cannot let go now, it is sending
    std::function<void()> takeBack;
};

class MonitorWindow : public QWidget, public Ui::MonitorWindow {
    Q_OBJECT
public:
    using LineSource = std::function<MonitorLine()>;

    // The line is asked for at every Start: the tester window's port and settings as they are.
    explicit MonitorWindow(LineSource source, QWidget *parent = nullptr);
    ~MonitorWindow() override;

    void SetPortLender(PortLender lender) { lender_ = std::move(lender); }

    MonitorModel *Model() const { return model_; }
    const MonitorStore &Records() const { return store_; }
    bool Listening() const;
    // The census of the listening since the last Start or Clear; none before the first.
    const BusCensus *Census() const { return monitor_ ? &monitor_->Census() : nullptr; }

    // False, with the reason in the status line, when the port cannot be opened or its lender
    // cannot let go of it.
    bool Start();
    void Stop();
    void Clear();
    bool ExportCsv(const QString &path);
    // Opens the plots of the slave selected in the census, of every slave when none is.
    void ShowPlots();
    MonitorPlotsWindow *PlotsWindow() const { return plots_; }

signals:
    void ListeningChanged(bool listening);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void SetUpFrameTable();
    void ShowLine(const MonitorLine &line);
    void Take(const std::vector<MonitorRecord> &records);
    void ShowCensus();
    void SetListening(bool listening);
    // line: the port and settings the source gives, taken as the port is opened.
    bool OpenPort(MonitorLine &line);
    void GiveBack();
    MonitorMicros Now() const;

    LineSource source_;
    PortLender lender_;
    MonitorStore store_;
    MonitorModel *model_;
    ListenPort *port_;
    std::unique_ptr<BusMonitor> monitor_;
    QTimer idle_;
    QTimer censusDue_; // the census table is redrawn at most this often while frames arrive
    std::chrono::microseconds start_{0};
    MonitorPlotsWindow *plots_ = nullptr; // made at the first Plots
};
