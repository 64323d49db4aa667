/*
 * Paints the three button pictures as vector shapes on a square of 16 units. Each public function
 * hands its painting to Draw, which runs it once per pixmap size and collects the results in one
 * icon. A painting must therefore give the same picture on every run and set its own pens and
 * brushes.
 */
#include "app/dialog/commerr_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace {

constexpr int GlyphSize = 16;

using Painting = std::function<void(QPainter &)>;

// The drawing works in the glyph's 16 device-independent pixels at any scale.
QPixmap DrawScaled(const Painting &paint, int scale) {
    QPixmap pixmap(GlyphSize * scale, GlyphSize * scale);
    // Set before the painter starts: at scale 2 it spreads the 16 units over 32 pixels, where the
    // shapes would otherwise fill only the top left quarter.
    pixmap.setDevicePixelRatio(scale);
    // A new pixmap's pixels are uninitialised until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    painter.end();
    return pixmap;
}

// Drawn at twice the size as well, so a screen scaled by 2 shows it sharp.
QIcon Draw(const Painting &paint) {
    QIcon icon(DrawScaled(paint, 1));
    icon.addPixmap(DrawScaled(paint, 2));
    return icon;
}

// Leaves the painter without a pen and with a filled brush, so callers draw the head last.
void ArrowHead(QPainter &painter, const QPolygonF &head, const QColor &colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(head);
}

} // namespace

QIcon RetryGlyph() {
    return Draw([](QPainter &painter) {
        const QColor green(0, 128, 0);
        painter.setPen(QPen(green, 2.2, Qt::SolidLine, Qt::FlatCap));
        painter.setBrush(Qt::NoBrush);
        // Three quarters of a circle, ending at the top, where the head points onwards.
        painter.drawArc(QRectF(2.5, 2.5, 11, 11), 90 * 16, 270 * 16);
        ArrowHead(painter, QPolygonF({{8, 0}, {12.5, 3}, {8, 6.5}}), green);
    });
}

QIcon AbortGlyph() {
    return Draw([](QPainter &painter) {
        painter.setPen(QPen(QColor(128, 0, 0), 1));
        painter.setBrush(QColor(220, 0, 0));
        painter.drawEllipse(QRectF(1, 1, 14, 14));
        painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(5.2, 5.2), QPointF(10.8, 10.8));
        painter.drawLine(QPointF(10.8, 5.2), QPointF(5.2, 10.8));
    });
}

QIcon IgnoreGlyph() {
    return Draw([](QPainter &painter) {
        const QColor blue(0, 0, 160);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(128, 128, 128));
        painter.drawRect(QRectF(7, 9, 2, 6)); // the obstacle
        painter.setPen(QPen(blue, 2, Qt::SolidLine, Qt::FlatCap));
        painter.setBrush(Qt::NoBrush);
        QPainterPath leap(QPointF(1.5, 13));
        // The control point only pulls the curve upwards: it peaks near y 4.8, clear of the bar's
        // top at 9.
        leap.quadTo(QPointF(8, -1), QPointF(12, 9));
        painter.drawPath(leap);
        ArrowHead(painter, QPolygonF({{9, 8.5}, {15, 8}, {12.5, 14}}), blue);
    });
}
