// The Close button: takes the window over into the settings record when the address is valid, saves
// the settings and closes the window, which ends the program. A failure of the settings store
// is not caught here: it reaches the program's failure handler.

#include "app/serial.h"

#include "app/line_settings_form.h"
#include "modbus/master_session.h"
#include "settings/comm_settings.h"

void TSerialsetup::SaveAndClose() {
    if (form_->AcceptAddress())
        TakeWindowOver();
    StoreLinkChoice();
    Save_baud(*store_, Session().Settings());
    close();
}

void TSerialsetup::TakeWindowOver() {
    Session().Settings() = form_->SettingsFromWindow();
    if (Session().Link().Online())
        Session().Link().Close();
}

// The link medium and type are kept even when the address was refused.
void TSerialsetup::StoreLinkChoice() {
    const TCommSettings window = form_->SettingsFromWindow();
    Session().Settings().LinkMedium = window.LinkMedium;
    Session().Settings().LinkType = window.LinkType;
}
