// The window's settings controls copied into a settings record, as Close and the test commands
// take them over.

#include "app/serial.h"

#include "settings/comm_settings.h"
#include "settings/conversions.h"
#include "settings/field_ranges.h"

namespace {

// A delay outside its range, and a text that is no integer at all (an empty field), become the
// field's fallback.
std::int32_t DelayOrFallback(const QString &text, const FieldRange &range) {
    const std::optional<std::int32_t> value = StrictToInt(text);
    return value ? range.OrFallback(*value) : range.fallback;
}

template <typename Button> std::uint16_t FirstTicked(std::initializer_list<Button *> buttons) {
    std::uint16_t position = 0;
    for (Button *button : buttons) {
        if (button->isChecked())
            return position;
        ++position;
    }
    return 0; // none ticked counts as the first
}

} // namespace

// An address out of range keeps the record's.
TCommSettings TSerialsetup::SettingsFromWindow() const {
    TCommSettings window;
    const std::int32_t address = LenientToInt(Address->text());
    window.SlaveAddress = static_cast<std::uint16_t>(
        SlaveAddressRange.Contains(address) ? address : Settings().SlaveAddress);
    window.BaudIndex = static_cast<std::uint16_t>(BAUDR->currentIndex());
    window.ParityIndex = static_cast<std::uint16_t>(PARITY->currentIndex());
    window.PortIndex = static_cast<std::uint16_t>(Comport->currentIndex());
    window.StopBits = static_cast<std::uint16_t>(STOPBITS->currentIndex() + 1);
    window.DataBits = DATAFORMAT->currentIndex() == 0 ? 8 : 7;
    window.UsbConverter = USB->isChecked();
    window.EchoBack = ECHOB->isChecked();
    window.ResponseDelay = DelayOrFallback(RESPONSE->text(), ResponseDelayRange);
    window.TransmissionDelay = DelayOrFallback(TRANSMIT_DELAY->text(), TransmissionDelayRange);
    window.LinkMedium = FirstTicked({SER1, SER2, SER3, SER4});
    window.LinkType = FirstTicked({RS232L, RS422L, RS485L});
    return window;
}
