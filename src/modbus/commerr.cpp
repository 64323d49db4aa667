#include "commerr.h"

#include "commerr_glyphs.h"
#include "ui_commerr.h"

#include <QKeyEvent>

bool RetryPressed = false;
bool IgnorePressed = false;

namespace {

constexpr QSize ClientSize{477, 161};
constexpr QSize GlyphSize{16, 16};

void Paint(QWidget *widget, QPalette::ColorRole role, const QColor &colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

void Fill(QWidget *widget, const QColor &colour) {
    Paint(widget, QPalette::Window, colour);
    widget->setAutoFillBackground(true);
}

} // namespace

TERRFORM::TERRFORM(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TERRFORM>()) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(ClientSize);
    Decorate();
    connect(ui->RetryB, &QPushButton::clicked, this, &TERRFORM::RETRYBClick);
    connect(ui->AbortB, &QPushButton::clicked, this, &TERRFORM::ABORTBClick);
    connect(ui->Ignore, &QPushButton::clicked, this, &TERRFORM::IGNOREClick);
}

TERRFORM::~TERRFORM() = default;

void TERRFORM::Decorate() {
    Fill(this, Qt::white);
    Fill(ui->Panel1, Qt::red);
    Paint(ui->Label1, QPalette::WindowText, Qt::white);
    Fill(ui->ERRMES, Qt::white);
    Fill(ui->Panel3, QPalette().color(QPalette::Button));
    ui->RetryB->setIcon(RetryGlyph());
    ui->AbortB->setIcon(AbortGlyph());
    ui->Ignore->setIcon(IgnoreGlyph());
    for (QPushButton *button : {ui->RetryB, ui->AbortB, ui->Ignore})
        button->setIconSize(GlyphSize);
}

void TERRFORM::PrepareShowing(const QString &message, ErrorDialogMode mode) {
    IgnorePressed = false;
    ui->Ignore->setEnabled(mode == IgnoreEnabled);
    ui->ErrMes2->setText(message);
    // A screen reader reads a dialog's description as the dialog opens; the focus is on Retry,
    // so the message itself would otherwise go unheard.
    setAccessibleDescription(message);
    ui->RetryB->setFocus();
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
        ui->AbortB->click();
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
