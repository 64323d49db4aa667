// Filling the window from the settings record: once at the first showing, and the same values once
// more at the first activation.

#include "app/serial.h"

#include "settings/comm_settings.h"

void TSerialsetup::FormShow() {
    REGIST.SetKeyName(QString::fromLatin1(RegistryStore::DefaultKeyName));
    Load_baud(*store_, Settings());
    BAUDR->setCurrentIndex(Settings().BaudIndex);
    FillFields();
    USB->setChecked(Settings().UsbConverter);
    ECHOB->setChecked(Settings().EchoBack);
    STOPBITS->setCurrentIndex(0);
    FillLists();
    TickOnly({SER1, SER2, SER3, SER4}, Settings().LinkMedium);
    TickOnly({RS232L, RS422L, RS485L}, Settings().LinkType);
    Session().SetEchoSuppression(Settings().EchoBack);
}

// Puts the same values into the same controls once more, which changes nothing.
void TSerialsetup::FormActivate() {
    ECHOB->setChecked(Settings().EchoBack);
    BAUDR->setCurrentIndex(Settings().BaudIndex);
    USB->setChecked(Settings().UsbConverter);
    FillFields();
    FillLists();
}

void TSerialsetup::FillFields() {
    Address->setText(QString::number(Settings().SlaveAddress));
    BaseAddress->setText(QStringLiteral("0"));
    RESPONSE->setText(QString::number(Settings().ResponseDelay));
    TRANSMIT_DELAY->setText(QString::number(Settings().TransmissionDelay));
}

// Selecting from the program raises no change event, so the stop-bit and parity coupling
// never runs here.
void TSerialsetup::FillLists() {
    PARITY->setCurrentIndex(Settings().ParityIndex);
    Comport->setCurrentIndex(Settings().PortIndex);
    if (Settings().StopBits == 1 || Settings().StopBits == 2)
        STOPBITS->setCurrentIndex(Settings().StopBits - 1);
    DATAFORMAT->setCurrentIndex(Settings().DataBits == 7 ? 1 : 0);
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
