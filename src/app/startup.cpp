#include "startup.h"

#include "about_box.h"
#include "comm_settings.h"
#include "commerr.h"
#include "port_control.h"
#include "qt_com_port.h"
#include "serial.h"

#include <QApplication>
#include <QTimer>

void InitialiseModules() {
    PortOnline = false;
    EchoSuppression = false;
    // The function codes are constants of the frame module: nothing to set at run time.
}

int RunTester() {
    QtComPort COMM1; // outlives the window, which only serves it
    TSerialsetup Serialsetup(&COMM1);
    TERRFORM ERRFORM;
    TAboutBox AboutBox;
    Serialsetup.SetErrorDialog([&ERRFORM](const QString &message, ErrorDialogMode mode) {
        return ERRFORM.ShowCommError(message, mode);
    });
    Serialsetup.SetAboutBox(&AboutBox);
    // The message loop shows the main window first; its closing ends the loop.
    QTimer::singleShot(0, &Serialsetup, &QWidget::show);
    return QApplication::exec();
}
