/*
 * Changes one role in a copy of the widget's palette and sets that back, so other roles keep their
 * colours.
 */
#include "platform/widgets/widget_colour.h"

#include <QWidget>

void SetColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

void FillBackground(QWidget *widget, const QColor &colour) {
    widget->setAutoFillBackground(true);
    SetColour(widget, QPalette::Window, colour);
}
