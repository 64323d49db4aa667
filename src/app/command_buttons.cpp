// The four test buttons. Each hands the command runner the line settings as they stand in the
// window and what its data fields say; the runner opens the port afresh and runs one register
// transaction against the slave in the Address field. While a command runs the four test
// buttons are disabled: its waits serve the window's events.

#include "app/serial.h"

#include "app/commands/command_repeater.h"
#include "app/commands/command_runner.h"
#include "app/line_settings_form.h"
#include "app/scan_controller.h"
#include "app/traffic/traffic_window.h"
#include "settings/comm_settings.h"
#include "settings/conversions.h"
#include "ui_serial.h"

#include <QCloseEvent>

namespace {

// Register numbers and data values are 16-bit on the line; wider texts keep their low bits.
std::uint16_t Low16(const QString &text) {
    return static_cast<std::uint16_t>(LenientToInt(text));
}

std::uint8_t Low8(const QString &text) {
    return static_cast<std::uint8_t>(LenientToInt(text));
}

} // namespace

void TSerialsetup::ReadRegisterClicked() {
    const CommandResult result = RunTestCommand(CommandKind::Read);
    // A failed read leaves Data 1 as the user left it.
    if (result.accepted)
        ui_->DATAREG->setText(QString::number(result.value));
}

void TSerialsetup::WriteRegisterClicked() {
    RunTestCommand(CommandKind::Write);
}

void TSerialsetup::WriteRegistersClicked() {
    RunTestCommand(CommandKind::WriteMulti);
}

void TSerialsetup::WriteTwoRegistersClicked() {
    RunTestCommand(CommandKind::WriteTwo);
}

void TSerialsetup::ConnectCommandButtons() {
    connect(ui_->TestCom, &QPushButton::clicked, this, &TSerialsetup::ReadRegisterClicked);
    connect(ui_->testCom2, &QPushButton::clicked, this, &TSerialsetup::WriteRegisterClicked);
    connect(ui_->testcom4, &QPushButton::clicked, this, &TSerialsetup::WriteRegistersClicked);
    connect(ui_->TestCom3, &QPushButton::clicked, this, &TSerialsetup::WriteTwoRegistersClicked);
}

// The sequence every test button shares. Nothing here catches a failure: only the opening of
// the port guards its own, anything else ends in the program's failure handler.
CommandResult TSerialsetup::RunTestCommand(CommandKind kind) {
    if (runner_->Running())
        return {}; // one exchange at a time, whatever route the click took
    // The click that left a field whose value was corrected sends nothing: the user has not
    // yet seen what the window would send.
    if (form_->CheckPending())
        return {};
    ui_->Label_receive->setText(QString());
    const CommandRequest request{kind, Low16(ui_->REGISTER->text()), Low16(ui_->DATAREG->text()),
                                 Low16(ui_->DATAREG2->text())};
    SetCommandButtonsEnabled(false);
    const TCommSettings line = form_->SettingsFromWindow();
    std::uint8_t address = 0;
    const CommandResult result = runner_->Run(line, request, [this, &address] {
        address = Low8(ui_->Address->text());
        return address;
    });
    SetCommandButtonsEnabled(true);
    // The repeat test runs what was last sent, as it was sent.
    if (result.sent)
        repeater_->SetLastCommand(line, request, address);
    return result;
}

// The pressed button, the Close button and the Automatic button, and with them the other
// three test buttons: their accelerators are inert while disabled.
void TSerialsetup::SetCommandButtonsEnabled(bool enabled) {
    ui_->OkBtn->setEnabled(enabled);
    for (QPushButton *button :
         {ui_->Automatic, ui_->TestCom, ui_->testCom2, ui_->testcom4, ui_->TestCom3})
        button->setEnabled(enabled && !monitorHolds_);
}

bool TSerialsetup::CommandRunning() const {
    return runner_->Running();
}

// Closing the window by its close box ends the program without saving. A command that is
// waiting meanwhile must unwind first, and quickly.
void TSerialsetup::closeEvent(QCloseEvent *event) {
    scans_->WindowClosing();
    repeater_->Stop();
    scans_->Abort();
    runner_->Abandon();
    QWidget::closeEvent(event);
}

// A command would write to the port the monitor listens on, and the monitor must never send:
// the repeat test and the line-settings finder of the Traffic window wait as well.
void TSerialsetup::SetMonitorHolds(bool holds) {
    monitorHolds_ = holds;
    for (QPushButton *button :
         {ui_->Automatic, ui_->TestCom, ui_->testCom2, ui_->testcom4, ui_->TestCom3})
        button->setEnabled(!holds && !CommandRunning());
    if (traffic_)
        traffic_->SetLineTaken(holds);
}
