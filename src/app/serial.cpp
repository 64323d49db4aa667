#include "app/serial.h"

#include "app/about_box.h"
#include "app/commands/command_repeater.h"
#include "app/commands/command_runner.h"
#include "app/commands/line_settings_finder.h"
#include "app/port_list_tips.h"
#include "app/traffic/traffic_window.h"
#include "link/link_timers.h"
#include "modbus/traffic/traffic_store.h"
#include "platform/ports/com_port.h"
#include "platform/widgets/status_light_controller.h"
#include "platform/widgets/system_beep.h"
#include "settings/comm_settings.h"

#include <QEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>

TSerialsetup::TSerialsetup(ComPort *port, LinkTimers *timers, QWidget *parent)
    : QWidget(parent), COMM1(port), LIGHTS(new StatusLightController(this)), beep_(&SystemBeep) {
    setupUi(this);
    LIGHTS->SetComPort(COMM1);
    LIGHTS->SetTxLight(TXLIGHT);
    LIGHTS->SetRxLight(RXLIGHT);
    if (timers)
        timers->setParent(nullptr);
    runner_ =
        std::make_unique<CommandRunner>(*COMM1, *this, *this, std::unique_ptr<LinkTimers>(timers));
    runner_->SetTransactionObserver([this](bool running) { LIGHTS->SetMonitoring(running); });
    repeater_ = new CommandRepeater(*runner_, this);
    scan_ = std::make_unique<AddressScan>(*runner_);
    finder_ = std::make_unique<LineSettingsFinder>(*runner_);
    ApplyLook();
    portTips_ = new PortListTips(Comport, this);
    ConnectControls();
    FormCreate();
}

TSerialsetup::~TSerialsetup() = default;

TCommSettings &TSerialsetup::Settings() const {
    return Session().Settings();
}

// The failure handler is the application's own for the whole run (TesterApplication), so
// creation only names the settings key.
void TSerialsetup::FormCreate() {
    REGIST.SetKeyName(QString::fromLatin1(RegistryStore::DefaultKeyName));
}

void TSerialsetup::ConnectControls() {
    connect(USB, &QCheckBox::toggled, this, &TSerialsetup::USBClick);
    connect(ECHOB, &QCheckBox::toggled, this, &TSerialsetup::ECHOBClick);
    // activated, not currentIndexChanged: only a selection by the user couples the lists.
    connect(STOPBITS, &QComboBox::activated, this, &TSerialsetup::STOPBITSChange);
    connect(PARITY, &QComboBox::activated, this, &TSerialsetup::PARITYChange);
    connect(OkBtn, &QPushButton::clicked, this, &TSerialsetup::OKBTNClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TSerialsetup::BitBtn1Click);
    connect(Traffic, &QPushButton::clicked, this, &TSerialsetup::TrafficClick);
    auto *trafficKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    connect(trafficKey, &QShortcut::activated, this, &TSerialsetup::TrafficClick);
    // While the repeat test runs, the window's own commands wait, as during a command.
    connect(repeater_, &CommandRepeater::RunningChanged, this,
            [this](bool running) { SetCommandButtonsEnabled(!running); });
    connect(Automatic, &QPushButton::clicked, this, &TSerialsetup::AutomaticClick);
    // On the press, not the release: Alt+A "clicks" a button only 100 ms after the key, and
    // the scan is to stop within one reply wait.
    connect(AbortScan, &QPushButton::pressed, this, &TSerialsetup::AbortScanClick);
    connect(TestCom, &QPushButton::clicked, this, &TSerialsetup::TestComClick);
    connect(testCom2, &QPushButton::clicked, this, &TSerialsetup::testCom2Click);
    connect(testcom4, &QPushButton::clicked, this, &TSerialsetup::testcom4Click);
    connect(TestCom3, &QPushButton::clicked, this, &TSerialsetup::TestCom3Click);
    for (QLineEdit *field : {Address, RESPONSE, TRANSMIT_DELAY, REGISTER, DATAREG, DATAREG2})
        field->installEventFilter(this);
}

void TSerialsetup::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    CentreOnScreen();
    FormShow();
}

bool TSerialsetup::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate && !activated_) {
        activated_ = true;
        FormActivate();
    }
    return handled;
}

void TSerialsetup::CentreOnScreen() {
    const QScreen *display = screen();
    if (!display)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(display->availableGeometry().center());
    move(frame.topLeft());
}

// A command that unwinds after its window closed asks nobody any more: no box opens over a
// program that is ending, and the error dialog answers Abort.
void TSerialsetup::ShowWarning(const QString &text) {
    if (!runner_->Abandoned())
        QMessageBox::warning(this, tr("Warning"), text);
}

// The same warning, with what went wrong and what to do about it under the text.
void TSerialsetup::ShowOpenFailure(const QString &text, const QString &cause) {
    if (runner_->Abandoned())
        return;
    QMessageBox box(QMessageBox::Warning, tr("Warning"), text, QMessageBox::Ok, this);
    box.setInformativeText(cause);
    box.exec();
    portTips_->Refresh();
}

void TSerialsetup::ShowError(const QString &text) {
    if (!runner_->Abandoned())
        QMessageBox::critical(this, tr("Error"), text);
}

CheckOutcome TSerialsetup::ShowCommError(const QString &message, ErrorDialogMode mode) {
    return errorDialog_ && !runner_->Abandoned() ? errorDialog_(message, mode) : Abort;
}

// Non-modal, made once and raised again at every call; it closes with the tester window.
void TSerialsetup::TrafficClick() {
    if (!traffic_) {
        traffic_ = new TrafficWindow(&Session().Records(), this);
        traffic_->setWindowFlag(Qt::Window);
        traffic_->SetRepeatRunner(repeater_);
        connect(traffic_, &TrafficWindow::FindLineSettingsRequested, this,
                &TSerialsetup::FindLineSettings);
    }
    traffic_->show();
    traffic_->raise();
    traffic_->activateWindow();
}

void TSerialsetup::BitBtn1Click() {
    if (aboutBox_)
        aboutBox_->exec();
}

void TSerialsetup::ECHOBClick() {
    Session().Settings().EchoBack = ECHOB->isChecked();
}

void TSerialsetup::USBClick() {
    Session().Link().DiscardDriverBuffers();
}
