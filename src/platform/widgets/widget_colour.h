#pragma once
// Colouring one role of a widget's palette, and filling its background, as the windows do.

#include <QColor>
#include <QPalette>

class QWidget;

void SetColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour);
// The background in the colour, painted by the widget itself (not left to its parent).
void FillBackground(QWidget *widget, const QColor &colour);
