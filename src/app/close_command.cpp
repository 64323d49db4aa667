// The Close button: takes the window over into CommSettings when the address is valid, saves
// the settings and closes the window, which ends the program. A failure of the settings store
// is not caught here: it reaches the program's failure handler.

#include "serial.h"

#include "comm_settings.h"
#include "conversions.h"
#include "port_control.h"

namespace {

// A delay outside its range, and a text that is no integer at all, become 10.
std::int32_t DelayOrFallback(const QString &text, std::int32_t low, std::int32_t high) {
    constexpr std::int32_t fallback = 10;
    const std::optional<std::int32_t> value = StrictToInt(text);
    return value && *value >= low && *value <= high ? *value : fallback;
}

template <typename Button> int FirstTicked(std::initializer_list<Button *> buttons) {
    int position = 0;
    for (Button *button : buttons) {
        if (button->isChecked())
            return position;
        ++position;
    }
    return 0;
}

} // namespace

void TSerialsetup::OKBTNClick() {
    const std::int32_t address = LenientToInt(Address->text());
    if (address < 1 || address > 254) {
        beep_();
        ShowWarning(tr(AddressRangeText));
        Address->setText(QString::number(CommSettings.SlaveAddress));
        Address->repaint();
    } else {
        TakeWindowOver(address);
    }
    StoreLinkChoice();
    Save_baud(*store_);
    close();
}

void TSerialsetup::TakeWindowOver(std::int32_t address) {
    CommSettings.BaudIndex = static_cast<std::uint16_t>(BAUDR->currentIndex());
    CommSettings.SlaveAddress = static_cast<std::uint16_t>(address);
    CommSettings.UsbConverter = USB->isChecked();
    CommSettings.EchoBack = ECHOB->isChecked();
    CommSettings.ParityIndex = static_cast<std::uint16_t>(PARITY->currentIndex());
    CommSettings.PortIndex = static_cast<std::uint16_t>(Comport->currentIndex());
    CommSettings.StopBits = static_cast<std::uint16_t>(STOPBITS->currentIndex() + 1);
    CommSettings.DataBits = DATAFORMAT->currentIndex() == 0 ? 8 : 7;
    CommSettings.ResponseDelay = DelayOrFallback(RESPONSE->text(), 5, 2000);
    CommSettings.TransmissionDelay = DelayOrFallback(TRANSMIT_DELAY->text(), 0, 100);
    if (PortOnline)
        ClosePort();
}

// The first ticked button decides; none ticked counts as the first.
void TSerialsetup::StoreLinkChoice() {
    CommSettings.LinkMedium = static_cast<std::uint16_t>(FirstTicked({SER1, SER2, SER3, SER4}));
    CommSettings.LinkType = static_cast<std::uint16_t>(FirstTicked({RS232L, RS422L, RS485L}));
}
