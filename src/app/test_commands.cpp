// The four test buttons. Each takes the line settings as they stand in the window, opens the
// port afresh, runs one register transaction against the slave in the Address field and gives
// the window back. The waits inside a command serve the window's events, so while one runs the
// four test buttons are disabled: a second command started from inside the first would share
// its RetryCount and ReceiveBuffer.

#include "serial.h"

#include "com_port.h"
#include "comm_settings.h"
#include "conversions.h"
#include "link_timers.h"
#include "port_control.h"
#include "status_light_controller.h"
#include "tick_waits.h"
#include "transactions.h"

#include <QCloseEvent>

namespace {

constexpr std::uint16_t ReopenPauseTicks = 5;
// Once the window has closed, the waits still ahead of the unwinding command run out at once.
constexpr std::chrono::milliseconds AbandonedWatchdogInterval{1};

// Register numbers and data values are 16-bit on the line; wider texts keep their low bits.
std::uint16_t Low16(const QString &text) {
    return static_cast<std::uint16_t>(LenientToInt(text));
}

std::uint8_t Low8(const QString &text) {
    return static_cast<std::uint8_t>(LenientToInt(text));
}

// A delay outside its range, and a text that is no integer at all (an empty field), become 10,
// as on Close.
std::int32_t DelayOrFallback(const QString &text, std::int32_t low, std::int32_t high) {
    constexpr std::int32_t fallback = 10;
    const std::optional<std::int32_t> value = StrictToInt(text);
    return value && *value >= low && *value <= high ? *value : fallback;
}

} // namespace

void TSerialsetup::TestComClick() {
    RunTestCommand([this] {
        return Transaction([this](std::uint8_t address, std::uint16_t reg) {
            std::uint16_t value = 0;
            // A failed read leaves Data 1 as the user left it.
            if (ReadRegister(address, reg, value))
                DATAREG->setText(QString::number(value));
        });
    });
}

void TSerialsetup::testCom2Click() {
    RunTestCommand([this] {
        const std::uint16_t value = Low16(DATAREG->text());
        return Transaction([value](std::uint8_t address, std::uint16_t reg) {
            WriteRegister(address, reg, value);
        });
    });
}

void TSerialsetup::testcom4Click() {
    RunTestCommand([this] {
        const std::uint16_t value = Low16(DATAREG->text());
        return Transaction([value](std::uint8_t address, std::uint16_t reg) {
            WriteRegisterMulti(address, reg, value);
        });
    });
}

void TSerialsetup::TestCom3Click() {
    RunTestCommand([this] {
        const std::uint16_t data1 = Low16(DATAREG->text());
        const std::uint16_t data2 = Low16(DATAREG2->text());
        return Transaction([data1, data2](std::uint8_t address, std::uint16_t reg) {
            WriteTwoRegisters(address, reg, data1, data2);
        });
    });
}

// The sequence every test button shares. Nothing here catches a failure: only the opening of
// the port guards its own, anything else ends in the program's failure handler.
void TSerialsetup::RunTestCommand(const std::function<Transaction()> &readDataFields) {
    if (commandRunning_)
        return; // one exchange at a time, whatever route the click took
    commandRunning_ = true;
    Label_receive->setText(QString());
    const std::uint16_t reg = Low16(REGISTER->text());
    const Transaction transaction = readDataFields();
    EchoSuppression = CommSettings.EchoBack;
    SetCommandButtonsEnabled(false);
    HandLineSettingsOver();
    timers_->SetWatchdogInterval(std::chrono::milliseconds(CommSettings.ResponseDelay));
    ReopenPort();
    // A port that would not open has warned already; nothing is sent then.
    if (PortOnline && !exchangeAbandoned_)
        RunTransaction(transaction, reg);
    SetCommandButtonsEnabled(true);
    commandRunning_ = false;
    exchangeAbandoned_ = false;
}

// Baud rate and parity go to the serial component only; stop bits, data bits, the converter
// and echo choices and both delays are kept in CommSettings as well.
void TSerialsetup::HandLineSettingsOver() {
    COMM1->SetBaud(LenientToInt(BAUDR->currentText()));
    COMM1->SetParity(static_cast<ParityCode>(PARITY->currentIndex()));
    CommSettings.StopBits = static_cast<std::uint16_t>(STOPBITS->currentIndex() + 1);
    COMM1->SetStopBits(CommSettings.StopBits);
    CommSettings.DataBits = DATAFORMAT->currentIndex() == 0 ? 8 : 7;
    COMM1->SetDataBits(CommSettings.DataBits);
    CommSettings.UsbConverter = USB->isChecked();
    CommSettings.EchoBack = ECHOB->isChecked();
    CommSettings.ResponseDelay = DelayOrFallback(RESPONSE->text(), 5, 2000);
    CommSettings.TransmissionDelay = DelayOrFallback(TRANSMIT_DELAY->text(), 0, 100);
}

// The first command opens the port; every later one closes it, lets the line rest and opens
// it again, so the settings of this moment take effect.
void TSerialsetup::ReopenPort() {
    if (PortOnline) {
        ClosePort();
        WaitDelayTicks(ReopenPauseTicks);
    }
    if (!exchangeAbandoned_)
        OpenPort();
}

void TSerialsetup::RunTransaction(const Transaction &transaction, std::uint16_t reg) {
    LIGHTS->SetMonitoring(true);
    transaction(Low8(Address->text()), reg);
    LIGHTS->SetMonitoring(false);
}

// The pressed button, the Close button and the hidden Automatic button, and with them the other
// three test buttons: their accelerators are inert while disabled.
void TSerialsetup::SetCommandButtonsEnabled(bool enabled) {
    for (QPushButton *button : {OkBtn, Automatic, TestCom, testCom2, testcom4, TestCom3})
        button->setEnabled(enabled);
}

// Closing the window by its close box ends the program without saving. A command that is
// waiting meanwhile must unwind first, and quickly: the port is closed, so no further request
// goes out, and the waits ahead of it run out at once.
void TSerialsetup::closeEvent(QCloseEvent *event) {
    if (commandRunning_)
        AbandonExchange();
    QWidget::closeEvent(event);
}

void TSerialsetup::AbandonExchange() {
    exchangeAbandoned_ = true;
    if (PortOnline)
        ClosePort();
    timers_->SetWatchdogInterval(AbandonedWatchdogInterval);
}
