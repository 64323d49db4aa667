// Draws the tester's pictures: the About box banner and the button glyphs, each also at twice
// the size (name@2x.png) for screens scaled by 2, and the program's icon (icon.svg, icon-48.png,
// icon-128.png). The files it writes are kept in this folder and compiled into the program as
// resources, and the icon is installed into the desktop's icon theme; run it again after
// changing a picture:
//   QT_QPA_PLATFORM=offscreen make-artwork <folder>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <functional>

namespace {

using Drawing = std::function<void(QPainter &, const QSizeF &)>;

// Draws a picture of the given size in device-independent pixels at scale times as many
// device pixels: the drawing works in device-independent pixels whatever the scale.
bool SaveScaled(const QString &path, QSize size, int scale, const Drawing &draw) {
    // The image is sized in device pixels: the 600 by 100 banner at scale 2 becomes 1200 by 200.
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without this fill the parts a drawing leaves
    // untouched would show garbage.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved, and before the image it
        // paints on goes away.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (scale != 1) // even a unit scale changes the rasteriser's rounding at the edges
            painter.scale(scale, scale);
        // The drawing gets the unscaled size, since the painter's own scale already turns its
        // coordinates into device pixels.
        draw(painter, QSizeF(size));
    }
    if (image.save(path))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// A window's picture, once as it is and once at twice the size under Qt's @2x name, which Qt
// picks on a screen scaled by 2.
bool Save(const QString &folder, const QString &name, QSize size, const Drawing &draw) {
    const QString base = QDir(folder).filePath(name.chopped(4)); // without ".png"
    const bool normal = SaveScaled(base + QStringLiteral(".png"), size, 1, draw);
    // The call stands before the && so that the double-size picture is still written when the
    // normal one failed.
    return SaveScaled(base + QStringLiteral("@2x.png"), size, 2, draw) && normal;
}

// Sizes are in pixels, not points, so the lettering keeps its proportion to the picture whatever
// the screen resolution.
QFont Font(qreal pixels, int weight) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(qRound(pixels));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// Two stylised RS485 pulse trains running across the banner.
void DrawPulses(QPainter &painter, qreal top, qreal left, qreal right) {
    QPainterPath path;
    const qreal step = 14;
    const int pattern[] = {1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1};
    qreal x = left;
    int level = 1;
    path.moveTo(x, top);
    // Each bit is 14 wide, a 1 on the top line and a 0 ten units below it, and the pattern starts
    // over when it runs out. The last step may overshoot: from 410 to a right edge of 600 it takes
    // 14 steps and ends at 606, where the image clips it.
    for (int i = 0; x < right; ++i) {
        const int bit = pattern[i % std::size(pattern)];
        const qreal y = top + (bit ? 0 : 10);
        // A vertical edge is drawn only where the level changes, at the x where the previous bit
        // ended. The starting level equals the first bit, so the train begins without an edge.
        if (bit != level)
            path.lineTo(x, y);
        level = bit;
        x += step;
        path.lineTo(x, y);
    }
    painter.drawPath(path);
}

void DrawBanner(QPainter &painter, const QSizeF &size) {
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0.0, QColor(0x0B, 0x23, 0x5C));
    sky.setColorAt(0.6, QColor(0x1C, 0x4E, 0xA8));
    sky.setColorAt(1.0, QColor(0x3E, 0x7C, 0xD8));
    painter.fillRect(QRectF(QPointF(0, 0), size), sky);

    painter.setPen(QPen(QColor(255, 255, 255, 60), 1.5));
    DrawPulses(painter, 72, 410, size.width());
    painter.setPen(QPen(QColor(255, 255, 255, 35), 1.5));
    // The second train has a lower alpha than the first, so it looks further away against the
    // blue.
    DrawPulses(painter, 18, 350, size.width());

    // The maker's mark: a ring with a quill stroke through it.
    const QRectF ring(22, 18, 64, 64);
    // The gradient reaches beyond the stroke it colours: the ring has radius 32 and a pen of 9, so
    // it covers 27.5 to 36.5 from the centre, inside the gradient's 40.
    QRadialGradient glow(ring.center(), 40);
    glow.setColorAt(0.0, QColor(0xFF, 0xD2, 0x5A));
    glow.setColorAt(1.0, QColor(0xE0, 0x8A, 0x10));
    painter.setPen(QPen(QBrush(glow), 9));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    painter.setPen(QPen(QColor(0xFF, 0xF4, 0xD0), 5, Qt::SolidLine, Qt::RoundCap));
    // The stroke starts inside the ring and ends outside it, so it must be drawn after the ring to
    // lie on top.
    painter.drawLine(QPointF(66, 68), QPointF(90, 88));

    painter.setPen(Qt::white);
    painter.setFont(Font(34, QFont::Bold));
    // The text starts at 104, clear of the ring and quill, which end near 93. This row spans 14 to
    // 56, and the smaller line below begins at 56.
    painter.drawText(QRectF(104, 14, 480, 42), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("QUILLONEX"));
    painter.setPen(QColor(0xD6, 0xE4, 0xFF));
    painter.setFont(Font(15, QFont::Normal));
    painter.drawText(QRectF(106, 56, 480, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("MODBUS RTU Communications Tester"));
}

void DrawSheet(QPainter &painter, const QRectF &sheet) {
    painter.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    painter.setBrush(Qt::white);
    painter.drawRect(sheet);
    painter.setPen(QPen(QColor(0x70, 0x90, 0xC0), 1));
    // Text lines are 2.5 apart and stop short of the bottom border. A sheet from 1.5 to 13.5 gets
    // four, at 4.5, 7, 9.5 and 12.
    for (qreal y = sheet.top() + 3; y < sheet.bottom() - 1; y += 2.5)
        painter.drawLine(QPointF(sheet.left() + 2, y), QPointF(sheet.right() - 2, y));
}

// The tip is the arrow's lowest point and the outline is built upwards from it, 9 high and 9 wide.
// With the tip at (11.5, 15) it covers x from 7 to 16 and y from 6 to 15.
void DrawArrowDown(QPainter &painter, QPointF tip, const QColor &color) {
    QPainterPath arrow;
    arrow.moveTo(tip);
    arrow.lineTo(tip + QPointF(-4.5, -4.5));
    arrow.lineTo(tip + QPointF(-1.8, -4.5));
    arrow.lineTo(tip + QPointF(-1.8, -9));
    arrow.lineTo(tip + QPointF(1.8, -9));
    arrow.lineTo(tip + QPointF(1.8, -4.5));
    arrow.lineTo(tip + QPointF(4.5, -4.5));
    arrow.closeSubpath();
    painter.setPen(QPen(color.darker(160), 0.8));
    painter.setBrush(color);
    painter.drawPath(arrow);
}

void DrawPencil(QPainter &painter, QPointF tip) {
    // The saved state keeps the shift and rotation below from moving whatever the caller draws
    // next.
    painter.save();
    painter.translate(tip);
    // The pencil is laid out along the x axis with its point at the origin. Turning by -45 degrees
    // makes it rise to the right, so a tip at (7, 12) puts the far end near (15.5, 3.5).
    painter.rotate(-45);
    QPainterPath body;
    body.addRect(QRectF(3, -1.8, 9, 3.6));
    painter.setPen(QPen(QColor(0x6A, 0x40, 0x00), 0.8));
    painter.setBrush(QColor(0xF0, 0xB0, 0x20));
    painter.drawPath(body);
    QPainterPath point;
    point.moveTo(0, 0);
    point.lineTo(3, -1.8);
    point.lineTo(3, 1.8);
    point.closeSubpath();
    painter.setBrush(QColor(0xF5, 0xDE, 0xB3));
    painter.drawPath(point);
    painter.restore();
}

// The size is ignored because the coordinates are fixed for a 16 by 16 glyph; another size would
// need new figures, not just another call.
void DrawRead(QPainter &painter, const QSizeF &) {
    DrawSheet(painter, QRectF(1.5, 1.5, 9, 12));
    DrawArrowDown(painter, QPointF(11.5, 15), QColor(0x20, 0xA0, 0x30));
}

void DrawWrite(QPainter &painter, const QSizeF &) {
    DrawSheet(painter, QRectF(1.5, 1.5, 10, 13));
    DrawPencil(painter, QPointF(7, 12));
}

void DrawWriteTwo(QPainter &painter, const QSizeF &) {
    // The rear sheet comes first so that the white front sheet covers part of it.
    DrawSheet(painter, QRectF(4.5, 0.5, 10, 11));
    DrawSheet(painter, QRectF(1.5, 3.5, 10, 12));
    DrawPencil(painter, QPointF(7, 12.5));
}

void DrawAbout(QPainter &painter, const QSizeF &size) {
    // The half-unit inset keeps the outline, one unit wide, wholly inside the picture instead of
    // cut off at its edges.
    const QRectF disc(0.5, 0.5, size.width() - 1, size.height() - 1);
    QRadialGradient fill(disc.center() - QPointF(3, 3), size.width());
    fill.setColorAt(0, QColor(0x6A, 0xA8, 0xFF));
    fill.setColorAt(1, QColor(0x10, 0x40, 0xB0));
    painter.setPen(QPen(QColor(0x08, 0x28, 0x70), 1));
    painter.setBrush(fill);
    painter.drawEllipse(disc);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // Dot and stem form a letter i, both centred on x = 8, the middle of a glyph 16 wide.
    painter.drawEllipse(QRectF(6.8, 2.8, 2.4, 2.4));
    painter.drawRect(QRectF(6.9, 6.3, 2.2, 6.5));
}

void DrawClose(QPainter &painter, const QSizeF &size) {
    // Measures follow the side, as this drawing serves two sizes. At 16 the cross runs from 4.96
    // to 11.04 with a pen of 2; at 24 from 7.44 to 16.56 with a pen of 3.
    const qreal side = size.width();
    const QRectF disc(0.5, 0.5, side - 1, side - 1);
    QRadialGradient fill(disc.center() - QPointF(side / 6, side / 6), side);
    fill.setColorAt(0, QColor(0xFF, 0x70, 0x60));
    fill.setColorAt(1, QColor(0xB0, 0x10, 0x10));
    painter.setPen(QPen(QColor(0x70, 0x08, 0x08), 1));
    painter.setBrush(fill);
    painter.drawEllipse(disc);
    const qreal inset = side * 0.31;
    painter.setPen(QPen(Qt::white, side / 8, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(inset, inset), QPointF(side - inset, side - inset));
    painter.drawLine(QPointF(side - inset, inset), QPointF(inset, side - inset));
}

// The program's icon on a grid of 128 units: the maker's ring and quill on the banner's blue,
// over an RS485 pulse train. The same figures once as an SVG for the icon theme's scalable
// entry and once painted, so both look alike.
constexpr qreal IconGrid = 128;
// Moving a figure here changes both the SVG and the painted icon. Colours and stroke widths are
// written out separately in DrawIcon and IconSvg and have to be changed in both.
const QPointF IconRingCentre(60, 50);
constexpr qreal IconRingRadius = 28;
const QLineF IconQuill(71, 67, 94, 88);
const QPolygonF IconPulses({{18, 110},
                            {34, 110},
                            {34, 98},
                            {50, 98},
                            {50, 110},
                            {62, 110},
                            {62, 98},
                            {86, 98},
                            {86, 110},
                            {96, 110},
                            {96, 98},
                            {110, 98}});

void DrawIcon(QPainter &painter, const QSizeF &size) {
    // Everything after this is in grid units, pen widths included: at 48 pixels the factor is
    // 0.375, so the ring's pen of 10 becomes 3.75 pixels.
    painter.scale(size.width() / IconGrid, size.height() / IconGrid);
    QLinearGradient sky(0, 0, IconGrid, IconGrid);
    sky.setColorAt(0.0, QColor(0x0B, 0x23, 0x5C));
    sky.setColorAt(0.6, QColor(0x1C, 0x4E, 0xA8));
    sky.setColorAt(1.0, QColor(0x3E, 0x7C, 0xD8));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sky);
    painter.drawRoundedRect(QRectF(4, 4, 120, 120), 22, 22);

    QRadialGradient glow(IconRingCentre, IconRingRadius + 6);
    glow.setColorAt(0.0, QColor(0xFF, 0xD2, 0x5A));
    glow.setColorAt(1.0, QColor(0xE0, 0x8A, 0x10));
    painter.setPen(QPen(QBrush(glow), 10));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(IconRingCentre, IconRingRadius, IconRingRadius);
    painter.setPen(QPen(QColor(0xFF, 0xF4, 0xD0), 7, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(IconQuill);

    painter.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(IconPulses);
}

QString IconSvg() {
    QString points;
    // Without an L in the marker, arg writes numbers with a decimal point whatever the locale, as
    // SVG requires. The trailing space is trimmed when the list is inserted.
    for (const QPointF &point : IconPulses)
        points += QStringLiteral("%1,%2 ").arg(point.x()).arg(point.y());
    // Each arg call replaces every occurrence of the lowest marker left, so one call fills %1 in
    // both the gradient and the circle. The calls must therefore keep the order of the numbers.
    return QStringLiteral(
               R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
  <title>Quillonex MODBUS RTU Communications Tester</title>
  <defs>
    <linearGradient id="sky" x1="0" y1="0" x2="128" y2="128" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#0b235c"/>
      <stop offset="0.6" stop-color="#1c4ea8"/>
      <stop offset="1" stop-color="#3e7cd8"/>
    </linearGradient>
    <radialGradient id="glow" cx="%1" cy="%2" r="%3" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#ffd25a"/>
      <stop offset="1" stop-color="#e08a10"/>
    </radialGradient>
  </defs>
  <rect x="4" y="4" width="120" height="120" rx="22" ry="22" fill="url(#sky)"/>
  <circle cx="%1" cy="%2" r="%4" fill="none" stroke="url(#glow)" stroke-width="10"/>
  <line x1="%5" y1="%6" x2="%7" y2="%8" stroke="#fff4d0" stroke-width="7" stroke-linecap="round"/>
  <polyline points="%9" fill="none" stroke="#ffffff" stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/>
</svg>
)svg")
        .arg(IconRingCentre.x())
        .arg(IconRingCentre.y())
        .arg(IconRingRadius + 6)
        .arg(IconRingRadius)
        .arg(IconQuill.x1())
        .arg(IconQuill.y1())
        .arg(IconQuill.x2())
        .arg(IconQuill.y2())
        .arg(points.trimmed());
}

bool SaveIcon(const QString &folder) {
    QFile svg(QDir(folder).filePath(QStringLiteral("icon.svg")));
    // A failed open skips the write. The icon PNGs are tried even so, and ok stays false through
    // the loop.
    bool ok =
        svg.open(QIODevice::WriteOnly | QIODevice::Truncate) && svg.write(IconSvg().toUtf8()) > 0;
    if (!ok)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(svg.fileName()));
    // The theme's fixed sizes are drawn at their own pixel size, not scaled from another.
    for (const int side : {48, 128})
        ok = SaveScaled(QDir(folder).filePath(QStringLiteral("icon-%1.png").arg(side)),
                        {side, side}, 1, DrawIcon) &&
             ok;
    return ok;
}

} // namespace

int main(int argc, char *argv[]) {
    // Qt needs the application object before fonts are used. It also removes the options it
    // recognises from argc, so the count is checked only afterwards.
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-artwork <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The folder has to exist, as nothing here creates it. Each later call stands before && ok, so
    // one failure doesn't keep the remaining pictures from being tried.
    bool ok = Save(folder, QStringLiteral("banner.png"), {600, 100}, DrawBanner);
    ok = Save(folder, QStringLiteral("read.png"), {16, 16}, DrawRead) && ok;
    ok = Save(folder, QStringLiteral("write.png"), {16, 16}, DrawWrite) && ok;
    ok = Save(folder, QStringLiteral("write_two.png"), {16, 16}, DrawWriteTwo) && ok;
    ok = Save(folder, QStringLiteral("about.png"), {16, 16}, DrawAbout) && ok;
    ok = Save(folder, QStringLiteral("close.png"), {16, 16}, DrawClose) && ok;
    ok = Save(folder, QStringLiteral("close_large.png"), {24, 24}, DrawClose) && ok;
    ok = SaveIcon(folder) && ok;
    // The exit status is 1 when at least one picture failed, apart from the 2 for wrong usage.
    return ok ? 0 : 1;
}
