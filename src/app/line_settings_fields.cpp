// The rules of the window's entry fields: the key filter of the numeric edits, the range checks
// of the address and the two delays, the normalisation of the register and data fields, and the
// coupling of the stop-bit and parity lists.

#include "app/line_settings_form.h"

#include "link/link_host.h"
#include "modbus/master_session.h"
#include "ui_serial.h"

#include "settings/comm_settings.h"
#include "settings/conversions.h"
#include "settings/field_ranges.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QRegularExpression>
#include <cmath>

namespace {

// Focus that comes and goes with the window itself (a message box or dialog opening and
// closing, another program taking over, a context menu) neither enters nor leaves a field.
bool MovesBetweenFields(Qt::FocusReason reason) {
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
           reason != Qt::NoFocusReason;
}

// The keyboard's clipboard and editing shortcuts reach an edit as control characters on the
// platform the tester was made for, and are discarded like any other non-digit.
bool IsEditingShortcut(const QKeyEvent &key) {
    for (const auto standard : {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
                                QKeySequence::SelectAll, QKeySequence::Undo, QKeySequence::Redo})
        if (key.matches(standard))
            return true;
    const bool control = key.modifiers().testFlag(Qt::ControlModifier);
    return control && key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z;
}

// The value of the leading decimal number (a point as decimal separator); 0 without one.
double LeadingDecimal(const QString &text) {
    static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+))"));
    const QRegularExpressionMatch match = number.match(text);
    return match.hasMatch() ? match.captured(0).trimmed().toDouble() : 0.0;
}

} // namespace

bool LineSettingsForm::eventFilter(QObject *watched, QEvent *event) {
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (!field)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        return DiscardsKey(static_cast<const QKeyEvent &>(*event));
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (MovesBetweenFields(static_cast<QFocusEvent *>(event)->reason()))
            FieldFocusChanged(field, event->type() == QEvent::FocusIn);
        return false;
    default:
        return false;
    }
}

// Returns true when the key is discarded. Only keys that type a character are judged: the
// cursor keys, Delete and the focus keys are no characters and pass.
bool LineSettingsForm::DiscardsKey(const QKeyEvent &key) {
    const int code = key.key();
    if (code == Qt::Key_Tab || code == Qt::Key_Backtab || code == Qt::Key_Backspace ||
        code == Qt::Key_Delete)
        return false;
    const QString text = key.text();
    const bool digit = text.size() == 1 && text.at(0) >= u'0' && text.at(0) <= u'9';
    if (digit && !IsEditingShortcut(key))
        return false;
    if (text.isEmpty() && !IsEditingShortcut(key))
        return false;
    beep_();
    return true;
}

// The checks run from the event loop, once the focus has settled: a modal box opened in the
// middle of a focus change would swallow the click that moved the focus, and the field that
// regains the focus when the box closes is not entered again (see MovesBetweenFields).
// They run one at a time, in the order the user caused them: a warning box runs an event loop
// of its own, and a second check run from there would open its box on top of the first before
// the first field has been put back.
void LineSettingsForm::FieldFocusChanged(QLineEdit *field, bool entering) {
    if (field == ui_.REGISTER || field == ui_.DATAREG || field == ui_.DATAREG2) {
        // The field shows the corrected value at once; a value cut down to the range is a
        // different number from the one typed, and the user hears of it before it can be sent.
        if (!entering && NormaliseRegisterField(field))
            QueueCheck(field);
        return;
    }
    QueueCheck(field);
}

void LineSettingsForm::QueueCheck(QLineEdit *field) {
    if (pendingChecks_.contains(field))
        return;
    pendingChecks_.append(field);
    if (pendingChecks_.size() == 1)
        QMetaObject::invokeMethod(this, &LineSettingsForm::RunEntryCheck, Qt::QueuedConnection);
}

// The field stays first in the list until its check is over, so a check caused meanwhile only
// queues up behind it.
void LineSettingsForm::RunEntryCheck() {
    if (pendingChecks_.isEmpty())
        return;
    if (!window_.isVisible()) {
        pendingChecks_.clear(); // the window closed meanwhile: nothing is left to check
        return;
    }
    QLineEdit *field = pendingChecks_.first();
    if (field == ui_.Address)
        CheckAddress();
    else if (field == ui_.RESPONSE)
        CheckResponseDelay();
    else if (field == ui_.TRANSMIT_DELAY)
        CheckTransmissionDelay();
    else
        WarnCorrected(field);
    pendingChecks_.removeFirst();
    if (!pendingChecks_.isEmpty())
        QMetaObject::invokeMethod(this, &LineSettingsForm::RunEntryCheck, Qt::QueuedConnection);
}

void LineSettingsForm::CheckAddress() {
    CheckEntry(ui_.Address, 1, 254, AddressRangeText, Settings().SlaveAddress);
}

void LineSettingsForm::CheckResponseDelay() {
    CheckEntry(ui_.RESPONSE, 5, 2000, ResponseRangeText, Settings().ResponseDelay);
}

void LineSettingsForm::CheckTransmissionDelay() {
    CheckEntry(ui_.TRANSMIT_DELAY, 0, 100, TransmissionRangeText, Settings().TransmissionDelay);
}

// A passing check does nothing; a failing one beeps, warns and puts the record's value back.
// No check writes the settings record.
void LineSettingsForm::CheckEntry(QLineEdit *field, std::int32_t low, std::int32_t high,
                                  const char *message, std::int32_t stored) {
    const std::int32_t value = LenientToInt(field->text());
    if (value < low || value > high)
        RefuseEntry(field, message, stored);
}

// Close checks the address once more, as its accelerator leaves no field first.
bool LineSettingsForm::AcceptAddress() {
    if (SlaveAddressRange.Contains(LenientToInt(ui_.Address->text())))
        return true;
    RefuseEntry(ui_.Address, AddressRangeText, Settings().SlaveAddress);
    return false;
}

void LineSettingsForm::RefuseEntry(QLineEdit *field, const char *message, std::int32_t stored) {
    beep_();
    warnings_.ShowWarning(tr(message));
    field->setText(QString::number(stored));
    field->repaint();
}

// The field already shows 65535; the warning says why.
void LineSettingsForm::WarnCorrected(QLineEdit *field) {
    beep_();
    warnings_.ShowWarning(tr(field == ui_.REGISTER ? RegisterRangeText : DataRangeText));
}

// Values become the nearest whole number (halves away from zero), held within 0 to 65535.
// True when the number was above 65535: a register or value the user did not type would go
// out. Everything else (leading zeros, an empty text, a fraction) is tidied silently.
bool LineSettingsForm::NormaliseRegisterField(QLineEdit *field) {
    const double value = std::round(LeadingDecimal(field->text()));
    const bool above = value > 65535;
    if (above)
        field->setText(QStringLiteral("65535"));
    else if (value < 0)
        field->setText(QStringLiteral("0"));
    else
        field->setText(QString::number(static_cast<std::int32_t>(value)));
    field->repaint();
    return above;
}

void LineSettingsForm::StopBitsChosen(int index) {
    ui_.PARITY->setCurrentIndex(index == 0 ? 2 : 0); // 1 stop bit: even parity; 2: none
}

void LineSettingsForm::ParityChosen(int index) {
    ui_.STOPBITS->setCurrentIndex(index == 0 ? 1 : 0); // no parity: 2 stop bits; odd, even: 1
}
