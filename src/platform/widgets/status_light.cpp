/*
 * Paints a shaded disc from a lit flag and two colours. The setters store their value and call
 * update(), so drawing waits for paintEvent, which reads the state as it is by then.
 */
#include "platform/widgets/status_light.h"

#include <QPainter>
#include <QRadialGradient>

StatusLight::StatusLight(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void StatusLight::SetLit(bool lit) {
    // Repeated SetLit(true) during steady traffic asks for no repaint.
    if (lit == lit_)
        return;
    lit_ = lit;
    update();
}

void StatusLight::SetLitColor(const QColor &color) {
    litColor_ = color;
    update();
}

void StatusLight::SetNotLitColor(const QColor &color) {
    notLitColor_ = color;
    update();
}

QSize StatusLight::sizeHint() const {
    return {13, 13};
}

void StatusLight::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel less leaves room for the outline, half of which falls outside the ellipse: at 13
    // by 13, side is 12 and lamp starts at 0.5.
    const int side = qMin(width(), height()) - 1;
    const QRectF lamp((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const QColor body = lit_ ? litColor_ : notLitColor_;
    // A highlight up and to the left makes the lamp read as a domed LED, lit or not.
    QRadialGradient shine(lamp.center() - QPointF(side / 5.0, side / 5.0), side * 0.7);
    shine.setColorAt(0.0, body.lighter(lit_ ? 170 : 140));
    shine.setColorAt(1.0, body);
    painter.setBrush(shine);
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    painter.drawEllipse(lamp);
}
