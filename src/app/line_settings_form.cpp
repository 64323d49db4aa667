// Filling the window from the settings record, once at the first showing and the same values once
// more at the first activation, and reading the controls back into a record, as Close and the
// test commands take them over.

#include "app/line_settings_form.h"

#include "link/link_host.h"
#include "modbus/master_session.h"
#include "platform/widgets/system_beep.h"
#include "settings/comm_settings.h"
#include "settings/conversions.h"
#include "settings/field_ranges.h"
#include "ui_serial.h"

#include <QAction>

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

LineSettingsForm::LineSettingsForm(QWidget &window, Ui::Serialsetup &ui, MasterSession &session,
                                   LinkHost &warnings)
    : window_(window), ui_(ui), session_(session), warnings_(warnings), beep_(&SystemBeep) {
    ConnectControls();
    AddPortMenu();
}

// The choice belongs to the port, so it sits on the port list; the link asks the driver at
// once when the port is open, else at its next opening.
void LineSettingsForm::AddPortMenu() {
    lowLatency_ = new QAction(tr("Low-latency reads"), ui_.Comport);
    lowLatency_->setObjectName(QStringLiteral("LowLatency"));
    lowLatency_->setCheckable(true);
    lowLatency_->setToolTip(tr("Ask the serial driver to hand received bytes on at once "
                               "(ASYNC_LOW_LATENCY); the traffic record says whether it took."));
    ui_.Comport->addAction(lowLatency_);
    ui_.Comport->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(lowLatency_, &QAction::toggled, this,
            [this](bool on) { session_.Link().SetLowLatency(on); });
}

TCommSettings &LineSettingsForm::Settings() const {
    return session_.Settings();
}

void LineSettingsForm::ConnectControls() {
    connect(ui_.USB, &QCheckBox::toggled, this, &LineSettingsForm::UsbConverterToggled);
    connect(ui_.ECHOB, &QCheckBox::toggled, this, &LineSettingsForm::EchoSuppressionToggled);
    // activated, not currentIndexChanged: only a selection by the user couples the lists.
    connect(ui_.STOPBITS, &QComboBox::activated, this, &LineSettingsForm::StopBitsChosen);
    connect(ui_.PARITY, &QComboBox::activated, this, &LineSettingsForm::ParityChosen);
    for (QLineEdit *field :
         {ui_.Address, ui_.RESPONSE, ui_.TRANSMIT_DELAY, ui_.REGISTER, ui_.DATAREG, ui_.DATAREG2})
        field->installEventFilter(this);
}

void LineSettingsForm::FillAtFirstShow() {
    ui_.BAUDR->setCurrentIndex(Settings().BaudIndex);
    FillFields();
    ui_.USB->setChecked(Settings().UsbConverter);
    ui_.ECHOB->setChecked(Settings().EchoBack);
    ui_.STOPBITS->setCurrentIndex(0);
    FillLists();
    TickOnly({ui_.SER1, ui_.SER2, ui_.SER3, ui_.SER4}, Settings().LinkMedium);
    TickOnly({ui_.RS232L, ui_.RS422L, ui_.RS485L}, Settings().LinkType);
    session_.SetEchoSuppression(Settings().EchoBack);
}

void LineSettingsForm::FillAgain() {
    ui_.ECHOB->setChecked(Settings().EchoBack);
    ui_.BAUDR->setCurrentIndex(Settings().BaudIndex);
    ui_.USB->setChecked(Settings().UsbConverter);
    FillFields();
    FillLists();
}

void LineSettingsForm::FillFields() {
    ui_.Address->setText(QString::number(Settings().SlaveAddress));
    ui_.BaseAddress->setText(QStringLiteral("0"));
    ui_.RESPONSE->setText(QString::number(Settings().ResponseDelay));
    ui_.TRANSMIT_DELAY->setText(QString::number(Settings().TransmissionDelay));
}

// Selecting from the program raises no change event, so the stop-bit and parity coupling
// never runs here.
void LineSettingsForm::FillLists() {
    ui_.PARITY->setCurrentIndex(Settings().ParityIndex);
    ui_.Comport->setCurrentIndex(Settings().PortIndex);
    if (Settings().StopBits == 1 || Settings().StopBits == 2)
        ui_.STOPBITS->setCurrentIndex(Settings().StopBits - 1);
    ui_.DATAFORMAT->setCurrentIndex(Settings().DataBits == 7 ? 1 : 0);
}

// Unticks every button, then ticks the one at index, if any: an exclusive group would refuse
// to untick its ticked button.
void LineSettingsForm::TickOnly(std::initializer_list<QRadioButton *> buttons, int index) {
    int position = 0;
    for (QRadioButton *button : buttons) {
        button->setAutoExclusive(false);
        button->setChecked(position++ == index);
        button->setAutoExclusive(true);
    }
}

TCommSettings LineSettingsForm::SettingsFromWindow() const {
    TCommSettings window;
    const std::int32_t address = LenientToInt(ui_.Address->text());
    window.SlaveAddress = static_cast<std::uint16_t>(
        SlaveAddressRange.Contains(address) ? address : Settings().SlaveAddress);
    window.BaudIndex = static_cast<std::uint16_t>(ui_.BAUDR->currentIndex());
    window.ParityIndex = static_cast<std::uint16_t>(ui_.PARITY->currentIndex());
    window.PortIndex = static_cast<std::uint16_t>(ui_.Comport->currentIndex());
    window.StopBits = static_cast<std::uint16_t>(ui_.STOPBITS->currentIndex() + 1);
    window.DataBits = ui_.DATAFORMAT->currentIndex() == 0 ? 8 : 7;
    window.UsbConverter = ui_.USB->isChecked();
    window.EchoBack = ui_.ECHOB->isChecked();
    window.ResponseDelay = DelayOrFallback(ui_.RESPONSE->text(), ResponseDelayRange);
    window.TransmissionDelay = DelayOrFallback(ui_.TRANSMIT_DELAY->text(), TransmissionDelayRange);
    window.LinkMedium = FirstTicked({ui_.SER1, ui_.SER2, ui_.SER3, ui_.SER4});
    window.LinkType = FirstTicked({ui_.RS232L, ui_.RS422L, ui_.RS485L});
    return window;
}

void LineSettingsForm::EchoSuppressionToggled() {
    Settings().EchoBack = ui_.ECHOB->isChecked();
}

void LineSettingsForm::UsbConverterToggled() {
    session_.Link().DiscardDriverBuffers();
}
