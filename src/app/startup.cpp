#include "app/startup.h"

#include "app/about_box.h"
#include "app/dialog/commerr.h"
#include "app/serial.h"
#include "platform/ports/mapped_com_port.h"
#include "tester_version.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <ctime>

void SetApplicationTitle() {
    // The name, not the display name: a display name would be appended by the window system
    // to the caption of every window and box ("caption — title").
    QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESTER_VERSION));
}

void SetApplicationIcon() {
    QGuiApplication::setDesktopFileName(QString::fromLatin1(ApplicationId));
    // The installed theme's icon where there is one; the copy built into the program otherwise,
    // as when it runs from its build folder.
    QIcon builtIn;
    for (const int side : {48, 128})
        builtIn.addFile(QStringLiteral(":/tester/icon-%1.png").arg(side), QSize(side, side));
    QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(ApplicationId), builtIn));
}

namespace {

// For the start-up benchmark (bench/bench_window.cpp) only: with TESTER_REPORT_SHOWN set, the
// monotonic time by which the main window's first showing, and the painting it posted, are
// done goes to standard error.
void ReportShownOnRequest(QWidget &window) {
    if (!qEnvironmentVariableIsSet("TESTER_REPORT_SHOWN"))
        return;
    QTimer::singleShot(0, &window, [&window] {
        QTimer::singleShot(0, &window, [] {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::fprintf(stderr, "shown %lld.%09ld\n", static_cast<long long>(now.tv_sec),
                         now.tv_nsec);
        });
    });
}

} // namespace

void ConnectErrorDialog(TSerialsetup &window, TERRFORM &dialog) {
    window.SetErrorDialog([&window, &dialog](const QString &message, ErrorDialogMode mode) {
        return dialog.ShowCommError(message, mode, window.Session().Recorder().LastCauseLine());
    });
}

int RunTester() {
    MappedComPort COMM1; // outlives the window, which only serves it
    TSerialsetup Serialsetup(&COMM1);
    TERRFORM ERRFORM;
    TAboutBox AboutBox;
    ConnectErrorDialog(Serialsetup, ERRFORM);
    Serialsetup.SetAboutBox(&AboutBox);
    // The message loop shows the main window first; its closing ends the loop.
    QTimer::singleShot(0, &Serialsetup, &QWidget::show);
    ReportShownOnRequest(Serialsetup);
    return QApplication::exec();
}
