// The four test buttons. Each hands the command runner the line settings as they stand in the
// window and what its data fields say; the runner opens the port afresh and runs one register
// transaction against the slave in the Address field. While a command runs the four test
// buttons are disabled: its waits serve the window's events.

#include "app/serial.h"

#include "app/commands/command_repeater.h"
#include "app/commands/command_runner.h"
#include "app/commands/line_settings_finder.h"
#include "platform/widgets/status_light_controller.h"
#include "settings/comm_settings.h"
#include "settings/conversions.h"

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

void TSerialsetup::TestComClick() {
    const CommandResult result = RunTestCommand(CommandKind::Read);
    // A failed read leaves Data 1 as the user left it.
    if (result.accepted)
        DATAREG->setText(QString::number(result.value));
}

void TSerialsetup::testCom2Click() {
    RunTestCommand(CommandKind::Write);
}

void TSerialsetup::testcom4Click() {
    RunTestCommand(CommandKind::WriteMulti);
}

void TSerialsetup::TestCom3Click() {
    RunTestCommand(CommandKind::WriteTwo);
}

// The sequence every test button shares. Nothing here catches a failure: only the opening of
// the port guards its own, anything else ends in the program's failure handler.
CommandResult TSerialsetup::RunTestCommand(CommandKind kind) {
    if (runner_->Running())
        return {}; // one exchange at a time, whatever route the click took
    Label_receive->setText(QString());
    const CommandRequest request{kind, Low16(REGISTER->text()), Low16(DATAREG->text()),
                                 Low16(DATAREG2->text())};
    SetCommandButtonsEnabled(false);
    const TCommSettings line = SettingsFromWindow();
    std::uint8_t address = 0;
    const CommandResult result = runner_->Run(line, request, [this, &address] {
        address = Low8(Address->text());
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
    for (QPushButton *button : {OkBtn, Automatic, TestCom, testCom2, testcom4, TestCom3})
        button->setEnabled(enabled);
}

bool TSerialsetup::CommandRunning() const {
    return runner_->Running();
}

// Closing the window by its close box ends the program without saving. A command that is
// waiting meanwhile must unwind first, and quickly.
void TSerialsetup::closeEvent(QCloseEvent *event) {
    closing_ = true;
    repeater_->Stop();
    scan_->Abort();
    finder_->Abort();
    runner_->Abandon();
    QWidget::closeEvent(event);
}
