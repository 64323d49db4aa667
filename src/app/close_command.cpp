// The Close button: takes the window over into the settings record when the address is valid, saves
// the settings and closes the window, which ends the program. A failure of the settings store
// is not caught here: it reaches the program's failure handler.

#include "app/serial.h"

#include "settings/comm_settings.h"
#include "settings/conversions.h"
#include "settings/field_ranges.h"

void TSerialsetup::OKBTNClick() {
    const std::int32_t address = LenientToInt(Address->text());
    if (!SlaveAddressRange.Contains(address)) {
        beep_();
        ShowWarning(tr(AddressRangeText));
        Address->setText(QString::number(Settings().SlaveAddress));
        Address->repaint();
    } else {
        TakeWindowOver();
    }
    StoreLinkChoice();
    Save_baud(*store_, Settings());
    close();
}

void TSerialsetup::TakeWindowOver() {
    Settings() = SettingsFromWindow();
    if (Session().Link().Online())
        Session().Link().Close();
}

// The link medium and type are kept even when the address was refused.
void TSerialsetup::StoreLinkChoice() {
    const TCommSettings window = SettingsFromWindow();
    Settings().LinkMedium = window.LinkMedium;
    Settings().LinkType = window.LinkType;
}
