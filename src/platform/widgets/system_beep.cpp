#include "platform/widgets/system_beep.h"

#include <QApplication>
#include <cstdio>

void SystemBeep() {
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QApplication::beep();
        return;
    }
    std::fputc('\a', stderr); // no window system: the terminal's bell
}
