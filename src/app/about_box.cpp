#include "app/about_box.h"

#include "platform/widgets/widget_colour.h"

#include <QIcon>
#include <QMouseEvent>

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent) {
    setupUi(this);
    ApplyLook();
    FormCreate();
}

// The failure handler is the application's own for the whole run (TesterApplication); the
// box only wires its close button and its banner. The e-mail link is set in the box's
// description; nothing changes it at run time.
void TAboutBox::FormCreate() {
    connect(BitBtn1, &QPushButton::clicked, this, &TAboutBox::OkBtnClick);
    Image2->installEventFilter(this);
}

void TAboutBox::ApplyLook() {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(600, 234);
    // Through an icon, which takes the banner's @2x picture on a screen scaled by 2; a plain
    // picture would be stretched there.
    Image2->setPixmap(
        QIcon(QStringLiteral(":/tester/banner.png")).pixmap(Image2->size(), devicePixelRatio()));
    QFont boxFont = font();
    boxFont.setPixelSize(11); // fixed pixels: no scaling with the screen's font size
    setFont(boxFont);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(11);
    Panel1->setFont(arial);
    QFont arialBold = arial;
    arialBold.setBold(true);
    Label2->setFont(arialBold);
    FillBackground(Panel1, Qt::white);
    SetColour(Label1, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
}

void TAboutBox::showEvent(QShowEvent *event) {
    FormShow();
    QDialog::showEvent(event);
}

// Every showing sets the web link, the version and the caption afresh.
void TAboutBox::FormShow() {
    URL->SetCaption(QString::fromLatin1(MakerWebAddress));
    URL->SetTarget(QString::fromLatin1(MakerWebAddress));
    Version->setText(QString::fromLatin1(ProgramVersion));
    setWindowTitle(tr("About MODBUS RTU Communication Test Program"));
}

void TAboutBox::OkBtnClick() {
    close();
}

void TAboutBox::Image2Click() {
    URL->Activate();
}

bool TAboutBox::eventFilter(QObject *watched, QEvent *event) {
    if (watched == Image2 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        Image2Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
