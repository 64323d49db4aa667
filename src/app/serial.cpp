#include "app/serial.h"

#include "app/about_box.h"
#include "app/commands/address_scan.h"
#include "app/commands/command_repeater.h"
#include "app/line_settings_form.h"
#include "app/monitor/monitor_window.h"
#include "app/port_list_tips.h"
#include "app/scan_controller.h"
#include "app/traffic/traffic_window.h"
#include "app/window_link_host.h"
#include "link/link_timers.h"
#include "platform/ports/com_port.h"
#include "platform/ports/port_names.h"
#include "platform/widgets/status_light_controller.h"
#include "settings/comm_settings.h"
#include "settings/line_rates.h"
#include "ui_serial.h"

#include <QEvent>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>

TSerialsetup::TSerialsetup(ComPort *port, LinkTimers *timers, QWidget *parent)
    : QWidget(parent), ui_(std::make_unique<Ui::Serialsetup>()), port_(port),
      lights_(new StatusLightController(this)) {
    ui_->setupUi(this);
    lights_->SetComPort(port_);
    lights_->SetTxLight(ui_->TXLIGHT);
    lights_->SetRxLight(ui_->RXLIGHT);
    if (timers)
        timers->setParent(nullptr);
    // A command that unwinds after its window closed asks nobody any more: no box opens over a
    // program that is ending, and the error dialog answers Abort.
    const auto quiet = [this] { return Quiet(); };
    linkHost_ = std::make_unique<WindowLinkHost>(*this, *ui_->Comport, *ui_->USB, quiet);
    engineHost_ = std::make_unique<WindowEngineHost>(*ui_->Label_send, *ui_->Label_receive, quiet);
    runner_ = std::make_unique<CommandRunner>(*port_, *linkHost_, *engineHost_,
                                              std::unique_ptr<LinkTimers>(timers));
    runner_->SetTransactionObserver([this](bool running) { lights_->SetMonitoring(running); });
    repeater_ = new CommandRepeater(*runner_, this);
    form_ = std::make_unique<LineSettingsForm>(*this, *ui_, Session(), *linkHost_);
    scans_ = std::make_unique<ScanController>(
        *this, *ui_, *runner_, *form_, [this](bool enabled) { SetCommandButtonsEnabled(enabled); });
    ApplyLook();
    portTips_ = new PortListTips(ui_->Comport, this);
    linkHost_->SetPortTips(portTips_);
    ConnectControls();
    // The failure handler is the application's own for the whole run (TesterApplication), so
    // creation only names the settings key.
    registry_.SetKeyName(QString::fromLatin1(RegistryStore::DefaultKeyName));
}

TSerialsetup::~TSerialsetup() = default;

MasterSession &TSerialsetup::Session() const {
    return runner_->Session();
}

LinkTimers *TSerialsetup::Timers() const {
    return &runner_->Session().Timers();
}

AddressScan *TSerialsetup::Scan() const {
    return scans_->Scan();
}

bool TSerialsetup::ScanRunning() const {
    return scans_->Running();
}

void TSerialsetup::SetErrorDialog(CommErrorDialog dialog) {
    engineHost_->SetErrorDialog(std::move(dialog));
}

void TSerialsetup::SetBeeper(Beeper beeper) {
    form_->SetBeeper(std::move(beeper));
}

bool TSerialsetup::Quiet() const {
    return runner_ && runner_->Abandoned();
}

void TSerialsetup::ConnectControls() {
    connect(ui_->OkBtn, &QPushButton::clicked, this, &TSerialsetup::SaveAndClose);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TSerialsetup::ShowAbout);
    connect(ui_->Traffic, &QPushButton::clicked, this, &TSerialsetup::ShowTraffic);
    auto *trafficKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    connect(trafficKey, &QShortcut::activated, this, &TSerialsetup::ShowTraffic);
    connect(ui_->Monitor, &QPushButton::clicked, this, &TSerialsetup::ShowMonitor);
    auto *monitorKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this);
    connect(monitorKey, &QShortcut::activated, this, &TSerialsetup::ShowMonitor);
    // While the repeat test runs, the window's own commands wait, as during a command.
    connect(repeater_, &CommandRepeater::RunningChanged, this,
            [this](bool running) { SetCommandButtonsEnabled(!running); });
    connect(ui_->Automatic, &QPushButton::clicked, this, &TSerialsetup::ScanAddressesClicked);
    // On the press, not the release: Alt+A "clicks" a button only 100 ms after the key, and
    // the scan is to stop within one reply wait.
    connect(ui_->AbortScan, &QPushButton::pressed, this, &TSerialsetup::AbortScanPressed);
    ConnectCommandButtons();
}

void TSerialsetup::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    CentreOnScreen();
    FillAtFirstShow();
}

bool TSerialsetup::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate && !activated_) {
        activated_ = true;
        form_->FillAgain();
    }
    return handled;
}

void TSerialsetup::FillAtFirstShow() {
    registry_.SetKeyName(QString::fromLatin1(RegistryStore::DefaultKeyName));
    Load_baud(*store_, Session().Settings());
    form_->FillAtFirstShow();
}

void TSerialsetup::CentreOnScreen() {
    const QScreen *display = screen();
    if (!display)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(display->availableGeometry().center());
    move(frame.topLeft());
}

// Non-modal, made once and raised again at every call; it closes with the tester window.
void TSerialsetup::ShowTraffic() {
    if (!traffic_) {
        traffic_ = new TrafficWindow(&Session().Records(), this);
        traffic_->setWindowFlag(Qt::Window);
        traffic_->SetRepeatRunner(repeater_);
        traffic_->SetEvidenceContextSource([this] {
            const TCommSettings &line = Session().Settings();
            return EvidenceContext{line, MarksOf(std::chrono::milliseconds(line.ResponseDelay)),
                                   QStringLiteral("COM%1").arg(line.PortIndex + 1)};
        });
        connect(traffic_, &TrafficWindow::FindLineSettingsRequested, scans_.get(),
                &ScanController::FindLineSettings);
        traffic_->SetLineTaken(monitorHolds_);
    }
    traffic_->show();
    traffic_->raise();
    traffic_->activateWindow();
}

// Non-modal, made once; it listens on the port and settings the window shows at each Start.
void TSerialsetup::ShowMonitor() {
    if (!monitor_) {
        monitor_ = new MonitorWindow(
            [this] {
                const TCommSettings line = form_->SettingsFromWindow();
                return MonitorLine{DeviceForComNumber(line.PortIndex + 1),
                                   {BaudRateAt(line.BaudIndex),
                                    static_cast<ParityCode>(line.ParityIndex), line.DataBits,
                                    line.StopBits}};
            },
            this);
        monitor_->setWindowFlag(Qt::Window);
        // The link closes the port before the monitor opens it: a second opening of a device
        // the link holds is turned away by its lock file and TIOCEXCL, and a link left open
        // beside the monitor could send on the bus the monitor watches.
        monitor_->SetPortLender(
            {[this] { return runner_->LendPort(); }, [this] { runner_->TakePortBack(); }});
        connect(monitor_, &MonitorWindow::ListeningChanged, this, &TSerialsetup::SetMonitorHolds);
    }
    monitor_->show();
    monitor_->raise();
    monitor_->activateWindow();
}

void TSerialsetup::ShowAbout() {
    if (aboutBox_)
        aboutBox_->exec();
}

void TSerialsetup::ScanAddressesClicked() {
    scans_->ScanAddresses();
}

void TSerialsetup::AbortScanPressed() {
    scans_->Abort();
}
