// The tester window's look: fixed size, colours and fonts. The font sizes are in pixels, as the
// window's layout is.

#include "app/serial.h"

#include "platform/widgets/widget_colour.h"
#include "ui_serial.h"

namespace {

const QColor PanelColour(0xD8, 0xE4, 0xF8);
const QColor BarColour(0xFF, 0xFE, 0xEA);
const QColor CaptionBlue(0x00, 0x00, 0xFF);
constexpr int FontPixels = 11;

void Embolden(QWidget *widget, const QString &family = {}) {
    QFont bold = widget->font();
    if (!family.isEmpty())
        bold.setFamily(family);
    bold.setBold(true);
    widget->setFont(bold);
}

} // namespace

void TSerialsetup::ApplyLook() {
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(591, 549);
    QFont windowFont = font();
    windowFont.setPixelSize(FontPixels);
    setFont(windowFont);

    FillBackground(this, PanelColour);
    FillBackground(ui_->MainPanel, PanelColour);
    FillBackground(ui_->BottomBar, BarColour);
    FillBackground(ui_->FramePanel, BarColour);

    // Only the group captions are blue, not the controls inside the groups.
    for (QGroupBox *group : {ui_->ConnectionType, ui_->PortSelection, ui_->DriveStationAddress,
                             ui_->ConnectionTiming, ui_->TestCommunication})
        group->setStyleSheet(QStringLiteral("QGroupBox::title { color: #0000FF; }"));
    for (QLineEdit *field : {ui_->REGISTER, ui_->DATAREG, ui_->DATAREG2})
        SetColour(field, QPalette::Text, CaptionBlue);
    for (QLabel *frameText : {ui_->Label_send, ui_->Label_receive}) {
        SetColour(frameText, QPalette::WindowText, CaptionBlue);
        Embolden(frameText);
    }
    Embolden(ui_->ProgramTitle, QStringLiteral("Arial"));
    // The lists drop down below themselves, as lists of their row count; styles that open a
    // menu over the list instead would ignore the three-row limit.
    for (QComboBox *list : {ui_->Comport, ui_->BAUDR, ui_->STOPBITS, ui_->PARITY, ui_->DATAFORMAT})
        list->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    // Three buttons carry "&Write". Shared, Alt+W would only move the focus among them (and
    // run the entry check of the field being left); the first of them in the window's order owns
    // it, so Alt+W runs the 06h write like any other accelerator. The other two show their
    // caption without the mark: an underlined letter that does nothing would mislead.
    for (QPushButton *button : {ui_->testcom4, ui_->TestCom3})
        button->setText(button->text().remove(u'&'));
}
