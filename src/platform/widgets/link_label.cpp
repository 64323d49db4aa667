/*
 * A left press sets pressed_; a left release inside the label then runs Activate, which parses the
 * target and hands it to opener_, with beeper_ for failure.
 */
#include "platform/widgets/link_label.h"

#include "platform/widgets/system_beep.h"
#include "platform/widgets/widget_colour.h"

#include <QDesktopServices>
#include <QMouseEvent>

LinkLabel::LinkLabel(QWidget *parent)
    : QLabel(parent), opener_(&QDesktopServices::openUrl), beeper_(&SystemBeep) {
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    SetColour(this, QPalette::WindowText, QColor(0x00, 0x00, 0xFF));
}

void LinkLabel::Activate() {
    const QUrl url = QUrl::fromUserInput(target_);
    // Tested left to right, so opener_ never sees an empty target or an invalid URL.
    if (target_.isEmpty() || !url.isValid() || !opener_(url))
        beeper_();
}

void LinkLabel::mousePressEvent(QMouseEvent *event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event) {
    // Dragging off the label before letting go cancels the click.
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->pos());
    pressed_ = false;
    event->accept();
    if (click)
        Activate();
}
