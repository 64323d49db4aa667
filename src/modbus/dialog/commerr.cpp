#include "commerr.h"

#include "attempt_recorder.h"
#include "commerr_glyphs.h"
#include "widget_colour.h"

#include <QKeyEvent>

bool RetryPressed = false;
bool IgnorePressed = false;

void ResetCommErrState() {
    RetryPressed = false;
    IgnorePressed = false;
}

namespace {

constexpr QSize ClientSize{477, 161};
constexpr QSize GlyphSize{16, 16};

} // namespace

TERRFORM::TERRFORM(QWidget *parent) : QDialog(parent) {
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(ClientSize);
    Decorate();
    connect(RetryB, &QPushButton::clicked, this, &TERRFORM::RETRYBClick);
    connect(AbortB, &QPushButton::clicked, this, &TERRFORM::ABORTBClick);
    connect(Ignore, &QPushButton::clicked, this, &TERRFORM::IGNOREClick);
}

void TERRFORM::Decorate() {
    FillBackground(this, Qt::white);
    FillBackground(Panel1, Qt::red);
    SetColour(Label1, QPalette::WindowText, Qt::white);
    FillBackground(ERRMES, Qt::white);
    FillBackground(Panel3, QPalette().color(QPalette::Button));
    RetryB->setIcon(RetryGlyph());
    AbortB->setIcon(AbortGlyph());
    Ignore->setIcon(IgnoreGlyph());
    for (QPushButton *button : {RetryB, AbortB, Ignore})
        button->setIconSize(GlyphSize);
}

void TERRFORM::PrepareShowing(const QString &message, ErrorDialogMode mode) {
    IgnorePressed = false;
    Ignore->setEnabled(mode == IgnoreEnabled);
    ErrMes2->setText(message);
    ShowCause(Recorder().LastCauseLine());
    // A screen reader reads a dialog's description as the dialog opens; the focus is on Retry,
    // so the message itself would otherwise go unheard.
    setAccessibleDescription(CauseLine->text().isEmpty() ? message
                                                         : message + u'\n' + CauseLine->toolTip());
    RetryB->setFocus();
}

// The recorder's named cause of the last attempt, on one line below the message; the whole
// text in the tooltip where the line cuts it.
void TERRFORM::ShowCause(const QString &cause) {
    CauseLine->setText(
        CauseLine->fontMetrics().elidedText(cause, Qt::ElideRight, CauseLine->width()));
    CauseLine->setToolTip(cause);
}

CheckOutcome TERRFORM::ShowCommError(const QString &message, ErrorDialogMode mode) {
    PrepareShowing(message, mode);
    exec();
    // QDialog has an Accepted of its own, hence the qualified names.
    if (IgnorePressed)
        return CheckOutcome::Accepted;
    if (RetryPressed)
        return CheckOutcome::RetryChosen;
    return CheckOutcome::Abort;
}

void TERRFORM::keyPressEvent(QKeyEvent *event) {
    // QDialog would merely reject on Esc; here it is Abort's key and runs Abort's handler.
    if (event->matches(QKeySequence::Cancel)) {
        AbortB->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Closing by the title bar runs none of these: the result then follows RetryPressed.
void TERRFORM::RETRYBClick() {
    RetryPressed = true;
    close();
}

void TERRFORM::ABORTBClick() {
    RetryPressed = false;
    close();
}

void TERRFORM::IGNOREClick() {
    IgnorePressed = true;
    close();
}
