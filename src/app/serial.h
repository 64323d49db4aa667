#pragma once
// The tester window Serialsetup: the communication settings, the address, register and data
// fields, the four test buttons, the frame display and the status lights. The window wires its
// parts together: the line-settings form, the scan controller and the adapters through which
// the serial link and the MODBUS engine reach it.

#include "app/commands/command_runner.h"
#include "app/window_engine_host.h"
#include "platform/store/registry_store.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class AddressScan;
class CommandRepeater;
class CommandRunner;
class ComPort;
class LineSettingsForm;
class LinkTimers;
class MonitorWindow;
class MasterSession;
class PortListTips;
class QCloseEvent;
class ScanController;
class SettingsStore;
class StatusLightController;
class TAboutBox;
class TrafficWindow;
class WindowLinkHost;
namespace Ui {
class Serialsetup;
}

class TSerialsetup : public QWidget {
    Q_OBJECT
public:
    using CommErrorDialog = WindowEngineHost::CommErrorDialog;
    using Beeper = std::function<void()>;

    // The window serves the given serial component (it does not own it). Without timers its
    // session builds the production ones; given ones become the session's.
    explicit TSerialsetup(ComPort *port, LinkTimers *timers = nullptr, QWidget *parent = nullptr);
    ~TSerialsetup() override;

    // The engine session of the window's port: its settings record, link and traffic records.
    MasterSession &Session() const;
    LinkTimers *Timers() const;
    // Flashes the Tx and Rx lamps while a transaction runs.
    StatusLightController *Lights() const { return lights_; }
    // The Traffic window, made at its first showing; null before.
    TrafficWindow *TrafficView() const { return traffic_; }
    // The Monitor window, made at its first showing; null before.
    MonitorWindow *MonitorView() const { return monitor_; }
    CommandRepeater *Repeater() const { return repeater_; }
    AddressScan *Scan() const;

    // Collaborators that start-up wires in.
    void SetErrorDialog(CommErrorDialog dialog);
    void SetAboutBox(TAboutBox *box) { aboutBox_ = box; }
    // The window's own registry store unless a test puts another store here.
    void SetSettingsStore(SettingsStore *store) { store_ = store; }
    // The system beep unless a test counts beeps.
    void SetBeeper(Beeper beeper);

    // What the buttons do.
    void ShowTraffic();
    void ShowMonitor();
    void SaveAndClose();
    void ShowAbout();
    void ReadRegisterClicked();
    void WriteRegisterClicked();
    void WriteRegistersClicked();
    void WriteTwoRegistersClicked();
    void ScanAddressesClicked();
    void AbortScanPressed();
    // A test command is running: its waits serve the window, but no second one may start.
    bool CommandRunning() const;
    bool ScanRunning() const;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool Quiet() const;
    void ApplyLook();
    void ConnectControls();
    void ConnectCommandButtons();
    void CentreOnScreen();
    void FillAtFirstShow();

    // Close command (close_command.cpp).
    void TakeWindowOver();
    void StoreLinkChoice();

    // Test commands (command_buttons.cpp).
    CommandResult RunTestCommand(CommandKind kind);
    void SetCommandButtonsEnabled(bool enabled);
    // The monitor holds the port: the commands that send wait until it lets go.
    void SetMonitorHolds(bool holds);

    std::unique_ptr<Ui::Serialsetup> ui_;
    ComPort *const port_;
    StatusLightController *const lights_;
    RegistryStore registry_;
    SettingsStore *store_ = &registry_;
    TAboutBox *aboutBox_ = nullptr;
    std::unique_ptr<WindowLinkHost> linkHost_;
    std::unique_ptr<WindowEngineHost> engineHost_;
    std::unique_ptr<CommandRunner> runner_;
    std::unique_ptr<LineSettingsForm> form_;
    std::unique_ptr<ScanController> scans_;
    PortListTips *portTips_ = nullptr;
    CommandRepeater *repeater_ = nullptr;
    TrafficWindow *traffic_ = nullptr;
    MonitorWindow *monitor_ = nullptr;
    bool monitorHolds_ = false;
    bool shown_ = false;
    bool activated_ = false;
};
