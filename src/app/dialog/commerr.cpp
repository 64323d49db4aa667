#include "app/dialog/commerr.h"

#include "app/dialog/commerr_glyphs.h"
#include "platform/widgets/widget_colour.h"

#include <QKeyEvent>
#include <algorithm>

namespace {

constexpr QSize ClientSize{477, 161};
constexpr QSize GlyphSize{16, 16};
// The cause line's place below the message when it takes one line, and the button bar's.
constexpr QRect OneLineCause{8, 72, 461, 20};
constexpr int MessageAreaHeight = 95;
constexpr int ButtonBarTop = 120;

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

void TERRFORM::PrepareShowing(const QString &message, ErrorDialogMode mode, const QString &cause) {
    ignorePressed_ = false;
    Ignore->setEnabled(mode == IgnoreEnabled);
    ErrMes2->setText(message);
    ShowCause(cause);
    // A screen reader reads a dialog's description as the dialog opens; the focus is on Retry,
    // so the message itself would otherwise go unheard.
#if QT_CONFIG(accessibility)
    setAccessibleDescription(cause.isEmpty() ? message : message + u'\n' + cause);
#endif
    RetryB->setFocus();
}

// The recorder's named cause of the last attempt, below the message, whole: a cause longer
// than the line wraps, and the dialog grows downwards by the lines it adds. The message keeps
// its place and the dialog its size otherwise.
void TERRFORM::ShowCause(const QString &cause) {
    CauseLine->setText(cause);
    const int needed = cause.isEmpty() ? 0 : CauseLine->heightForWidth(OneLineCause.width());
    const int extra = std::max(0, needed - OneLineCause.height());
    CauseLine->setGeometry(OneLineCause.adjusted(0, 0, 0, extra));
    ERRMES->resize(ERRMES->width(), MessageAreaHeight + extra);
    Panel3->move(Panel3->x(), ButtonBarTop + extra);
    setFixedSize(ClientSize.grownBy({0, 0, 0, extra}));
}

CheckOutcome TERRFORM::ShowCommError(const QString &message, ErrorDialogMode mode,
                                     const QString &cause) {
    PrepareShowing(message, mode, cause);
    exec();
    // QDialog has an Accepted of its own, hence the qualified names.
    if (ignorePressed_)
        return CheckOutcome::Accepted;
    if (retryPressed_)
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

// Closing by the title bar runs none of these: the result then follows the last choice.
void TERRFORM::RETRYBClick() {
    retryPressed_ = true;
    close();
}

void TERRFORM::ABORTBClick() {
    retryPressed_ = false;
    close();
}

void TERRFORM::IGNOREClick() {
    ignorePressed_ = true;
    close();
}
