#pragma once
// The tester window Serialsetup: the communication settings, the address, register and data
// fields, the four test buttons, the frame display and the status lights. It serves the serial
// link and the MODBUS engine through their narrow host interfaces.

#include "app/commands/command_runner.h"
#include "link/link_host.h"
#include "modbus/engine_host.h"
#include "platform/store/registry_store.h"
#include "ui_serial.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ComPort;
class LinkTimers;
class MasterSession;
class PortListTips;
class QCloseEvent;
class QKeyEvent;
class QLineEdit;
class QRadioButton;
class SettingsStore;
class StatusLightController;
class TAboutBox;
class CommandRepeater;
class AddressScan;
class LineSettingsFinder;
struct FinderHit;
struct LineCandidate;
class TrafficWindow;
struct TCommSettings;

inline constexpr const char *AddressRangeText = "Address ranges from 1 - MAX_INVERTER_NETWORK";
inline constexpr const char *ResponseRangeText = "Response delay range 5 - 2000 ms";
inline constexpr const char *TransmissionRangeText = "Transmission delay range 0 - 100 ms";

class TSerialsetup : public QWidget, public Ui::Serialsetup, public LinkHost, public EngineHost {
    Q_OBJECT
public:
    using CommErrorDialog = std::function<CheckOutcome(const QString &, ErrorDialogMode)>;
    using Beeper = std::function<void()>;

    // The window serves the given serial component (it does not own it). Without timers its
    // session builds the production ones; given ones become the session's.
    explicit TSerialsetup(ComPort *port, LinkTimers *timers = nullptr, QWidget *parent = nullptr);
    ~TSerialsetup() override;

    // Components of the window.
    ComPort *const COMM1;
    StatusLightController *const LIGHTS;
    RegistryStore REGIST;
    LinkTimers *Timers() const { return &runner_->Session().Timers(); }
    // The engine session of the window's port: its settings record, link and traffic records.
    MasterSession &Session() const { return runner_->Session(); }

    // Collaborators that start-up wires in.
    void SetErrorDialog(CommErrorDialog dialog) { errorDialog_ = std::move(dialog); }
    void SetAboutBox(TAboutBox *box) { aboutBox_ = box; }
    // REGIST unless a test puts another store here.
    void SetSettingsStore(SettingsStore *store) { store_ = store; }
    // The system beep unless a test counts beeps.
    void SetBeeper(Beeper beeper) { beep_ = std::move(beeper); }

    // LinkHost
    int SelectedComport() const override { return Comport->currentIndex(); }
    bool UsbTicked() const override { return USB->isChecked(); }
    void ShowWarning(const QString &text) override;
    void ShowError(const QString &text) override;
    void ShowOpenFailure(const QString &text, const QString &cause) override;

    // EngineHost
    void SetLabelSend(const QString &text) override { Label_send->setText(text); }
    void SetLabelReceive(const QString &text) override { Label_receive->setText(text); }
    CheckOutcome ShowCommError(const QString &message, ErrorDialogMode mode) override;

    // The Traffic window, made at its first showing; null before.
    TrafficWindow *TrafficView() const { return traffic_; }
    CommandRepeater *Repeater() const { return repeater_; }
    void TrafficClick();

    // Click handlers of the buttons.
    void OKBTNClick();
    void BitBtn1Click();
    void TestComClick();
    void testCom2Click();
    void testcom4Click();
    void TestCom3Click();
    // A test command is running: its waits serve the window, but no second one may start.
    bool CommandRunning() const;

    // The address scan (scan_buttons.cpp): every address of the range with the window's line
    // settings, then the line-settings finder when nothing answered and the user asks for it.
    void AutomaticClick();
    void AbortScanClick();
    // Also offered by the Traffic window.
    void FindLineSettings();
    bool ScanRunning() const { return scanning_; }
    AddressScan *Scan() const { return scan_.get(); }

    // The settings controls as a settings record; an address out of range keeps the record's.
    TCommSettings SettingsFromWindow() const;

    // Handlers of the settings controls.
    void ECHOBClick();
    void USBClick();
    void STOPBITSChange(int index);
    void PARITYChange(int index);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    TCommSettings &Settings() const;
    void FormCreate();
    void FormShow();
    void FormActivate();
    void ApplyLook();
    void ConnectControls();
    void CentreOnScreen();

    // Filling from CommSettings (serial_fill.cpp).
    void FillFields();
    void FillLists();
    void FillCheckBoxes();
    static void TickOnly(std::initializer_list<QRadioButton *> buttons, int index);

    // Field rules (serial_fields.cpp).
    bool AddressKeyPress(const QKeyEvent &key);
    void FieldFocusChanged(QLineEdit *field, bool entering);
    void RunEntryCheck();
    void AddressExit();
    void RESPONSEEnter();
    void TRANSMIT_DELAYEnter();
    void CheckEntry(QLineEdit *field, std::int32_t low, std::int32_t high, const char *message,
                    std::int32_t stored);
    void REGISTERExit(QLineEdit *field);

    // Close command (close_command.cpp).
    void TakeWindowOver();
    void StoreLinkChoice();

    // Test commands (command_buttons.cpp).
    CommandResult RunTestCommand(CommandKind kind);
    void SetCommandButtonsEnabled(bool enabled);

    // Address scan and finder (scan_buttons.cpp).
    void SetScanning(bool scanning);
    void ReportScan(const std::vector<std::uint8_t> &found, std::uint8_t reached);
    std::optional<FinderHit> RunFinder(std::uint8_t from, std::uint8_t to);
    bool OfferFoundLine(const FinderHit &hit);
    QString LineText(const LineCandidate &line) const;
    QString EchoNote(bool echoHeard) const;

    PortListTips *portTips_ = nullptr;
    SettingsStore *store_ = &REGIST;
    CommErrorDialog errorDialog_;
    TAboutBox *aboutBox_ = nullptr;
    Beeper beep_;
    // The entry checks the user has caused, in order; the first is running or about to run.
    // A field waits here once at most.
    QList<QLineEdit *> pendingChecks_;
    std::unique_ptr<CommandRunner> runner_;
    CommandRepeater *repeater_ = nullptr;
    TrafficWindow *traffic_ = nullptr;
    std::unique_ptr<AddressScan> scan_;
    std::unique_ptr<LineSettingsFinder> finder_;
    bool scanning_ = false;
    bool closing_ = false; // the window is closing: nothing more is asked or shown
    bool shown_ = false;
    bool activated_ = false;
};
