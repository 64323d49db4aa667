// Filling the window from CommSettings: once at the first showing, and the same values once
// more at the first activation.

#include "serial.h"

#include "comm_settings.h"

void TSerialsetup::FormShow() {
    REGIST.SetKeyName(QString::fromLatin1(RegistryStore::DefaultKeyName));
    Load_baud(*store_);
    BAUDR->setCurrentIndex(CommSettings.BaudIndex);
    FillFields();
    USB->setChecked(CommSettings.UsbConverter);
    ECHOB->setChecked(CommSettings.EchoBack);
    STOPBITS->setCurrentIndex(0);
    FillLists();
    TickOnly({SER1, SER2, SER3, SER4}, CommSettings.LinkMedium);
    TickOnly({RS232L, RS422L, RS485L}, CommSettings.LinkType);
    EchoSuppression = CommSettings.EchoBack;
}

// Puts the same values into the same controls once more, which changes nothing.
void TSerialsetup::FormActivate() {
    ECHOB->setChecked(CommSettings.EchoBack);
    BAUDR->setCurrentIndex(CommSettings.BaudIndex);
    USB->setChecked(CommSettings.UsbConverter);
    FillFields();
    FillLists();
}

void TSerialsetup::FillFields() {
    Address->setText(QString::number(CommSettings.SlaveAddress));
    BaseAddress->setText(QStringLiteral("0"));
    RESPONSE->setText(QString::number(CommSettings.ResponseDelay));
    TRANSMIT_DELAY->setText(QString::number(CommSettings.TransmissionDelay));
}

// Selecting from the program raises no change event, so the stop-bit and parity coupling
// never runs here.
void TSerialsetup::FillLists() {
    PARITY->setCurrentIndex(CommSettings.ParityIndex);
    Comport->setCurrentIndex(CommSettings.PortIndex);
    if (CommSettings.StopBits == 1 || CommSettings.StopBits == 2)
        STOPBITS->setCurrentIndex(CommSettings.StopBits - 1);
    DATAFORMAT->setCurrentIndex(CommSettings.DataBits == 7 ? 1 : 0);
}

// Unticks every button, then ticks the one at index, if any: an exclusive group would refuse
// to untick its ticked button.
void TSerialsetup::TickOnly(std::initializer_list<QRadioButton *> buttons, int index) {
    int position = 0;
    for (QRadioButton *button : buttons) {
        button->setAutoExclusive(false);
        button->setChecked(position++ == index);
        button->setAutoExclusive(true);
    }
}
