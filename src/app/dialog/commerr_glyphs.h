#pragma once
// The small pictures on the error dialog's buttons, drawn rather than shipped so they stay
// sharp at any scale. The platform greys them itself on a disabled button.

#include <QIcon>

QIcon RetryGlyph();  // a green arrow going round: send again
QIcon AbortGlyph();  // a red disc with a white cross: stop
QIcon IgnoreGlyph(); // a blue arrow leaping a bar: carry on past the error
