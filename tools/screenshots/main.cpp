// Renders the tester's windows to PNG files, headless, for the README and for review:
//   screenshots <folder>
// On a screen scaled by 2 (QT_SCALE_FACTOR=2) the files get Qt's @2x names, beside the others.
// Run it through scripts/screenshots.sh, which gives it a scratch settings location, so the
// main window shows the first-run settings and no user's settings are read or written.

#include "app/about_box.h"
#include "app/dialog/commerr.h"
#include "app/serial.h"
#include "app/tester_application.h"
#include "app/traffic/traffic_model.h"
#include "app/traffic/traffic_window.h"
#include "modbus/traffic/traffic_details.h"
#include "modbus/traffic/traffic_store.h"
#include "platform/ports/qt_com_port.h"
#include "platform/store/registry_store.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <stdlib.h>
#include <unistd.h>

namespace {

// The window keeps its form to itself; its controls are found by their object names.
template <typename W> W *Control(const QWidget &window, const char *objectName) {
    W *control = window.findChild<W *>(QString::fromLatin1(objectName));
    if (!control)
        qFatal("No %s named %s in the window", W::staticMetaObject.className(), objectName);
    return control;
}

using namespace std::chrono_literals;

// "main-window.png" at scale 1, "main-window@2x.png" at scale 2.
QString ScaledName(const QString &name, qreal scale) {
    if (qFuzzyCompare(scale, 1.0))
        return name;
    return name.chopped(4) + QStringLiteral("@%1x.png").arg(scale);
}

bool Render(QWidget &window, const QDir &folder, const QString &name) {
    window.show();
    QTest::qWait(50); // let the window settle before it is grabbed
    const QString path = folder.filePath(ScaledName(name, window.devicePixelRatioF()));
    const bool saved = window.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    window.hide();
    return saved;
}

bool RenderMainWindow(const QDir &folder) {
    QtComPort port;
    TSerialsetup window(&port);
    window.show();
    // A finished read of register 0 from slave 1, as the frame display shows it.
    window.Session().Host().SetLabelSend(QStringLiteral("01 03 00 00 00 01 84 0A "));
    window.Session().Host().SetLabelReceive(QStringLiteral("01 03 02 00 2A 39 9B "));
    Control<QLineEdit>(window, "DATAREG")->setText(QStringLiteral("42"));
    return Render(window, folder, QStringLiteral("main-window.png"));
}

// The window while Automatic scans a line on which nothing answers: Com1 is a pseudo-terminal
// whose other side this program holds and never answers. The picture is taken part-way, then
// the scan is aborted and its box closed.
bool RenderScanningWindow(const QDir &folder) {
    const int line = posix_openpt(O_RDWR | O_NOCTTY);
    if (line < 0 || grantpt(line) != 0 || unlockpt(line) != 0)
        return false;
    {
        QSettings settings(
            RegistryStore::IniPathFor(QString::fromLatin1(RegistryStore::DefaultKeyName)),
            QSettings::IniFormat);
        settings.setValue(QStringLiteral("PORTS/COM1"), QString::fromLocal8Bit(ptsname(line)));
    }
    QtComPort port;
    TSerialsetup window(&port);
    window.show();
    QTest::qWait(50);
    Control<QComboBox>(window, "BAUDR")->setCurrentIndex(4);
    Control<QLineEdit>(window, "RESPONSE")->setText(QStringLiteral("20"));
    bool saved = false;
    QTimer::singleShot(std::chrono::milliseconds(1200), &window, [&] {
        const QString path =
            folder.filePath(ScaledName(QStringLiteral("scanning.png"), window.devicePixelRatioF()));
        saved = window.grab().save(path);
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
        window.AbortScanPressed();
    });
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    closer.start(std::chrono::milliseconds(20));
    window.ScanAddressesClicked();
    window.hide();
    close(line);
    return saved;
}

// A drive that answers a repeat test in 40 to 270 ms, with the failures a technician meets on a
// first visit around it, as the recorder keeps them.
TrafficRecord Attempt(int n, TrafficCause cause, int replyUs, const char *received,
                      const QString &detail = {}) {
    TrafficRecord record;
    record.wallClockMs = QDateTime(QDate(2026, 12, 15), QTime(9, 30)).toMSecsSinceEpoch() + n * 350;
    record.monotonicUs = n * 350'000;
    record.command = QStringLiteral("read");
    record.attempt = 1;
    record.slave = 1;
    record.function = 3;
    record.request = QByteArray::fromHex("010300000001840A");
    record.received = QByteArray::fromHex(received);
    if (replyUs > 0) {
        record.replyTime = TrafficMicros(replyUs);
        record.replyTimeSource = ReplyTimeSource::Computed;
        record.firstReplyByte = TrafficMicros(replyUs + 8'334);
    }
    record.cause = cause;
    record.detail = detail;
    return record;
}

bool RenderTrafficWindow(const QDir &folder) {
    namespace details = traffic_details;
    TrafficStore store;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> spread(40'000, 270'000);
    int n = 0;
    for (; n < 40; ++n)
        store.Append(Attempt(n, TrafficCause::Ok, spread(random), "0103021234B533"));
    store.Append(Attempt(n++, TrafficCause::NoReply, 0, "", details::NoReply(10ms)));
    store.Append(
        Attempt(n++, TrafficCause::EchoOnly, 0, "010300000001840A", details::EchoOnly(false)));
    store.Append(Attempt(n++, TrafficCause::LateReply, 152'300, "0103021234B533",
                         details::LateReply(TrafficMicros(152'300), 10ms)));
    for (int k = 0; k < 6; ++k, ++n)
        store.Append(Attempt(n, TrafficCause::Ok, spread(random), "0103021234B533"));
    store.Append(Attempt(n++, TrafficCause::BadCrc, 61'200, "0103021234B534",
                         details::BadCrc(0xB534, 0xB533)));
    for (int k = 0; k < 4; ++k, ++n)
        store.Append(Attempt(n, TrafficCause::Ok, spread(random), "0103021234B533"));
    TrafficWindow window(&store);
    window.resize(1280, 520);
    QTest::qWait(250); // the table takes what the store holds at its refresh
    window.Model()->Refresh();
    return Render(window, folder, QStringLiteral("traffic-window.png"));
}

bool RenderAboutBox(const QDir &folder) {
    TAboutBox box;
    return Render(box, folder, QStringLiteral("about-box.png"));
}

bool RenderErrorDialog(const QDir &folder, ErrorDialogMode mode, const QString &name) {
    TERRFORM dialog;
    const QString message = mode == IgnoreEnabled
                                ? QStringLiteral("?? Register No. Error Reported!")
                                : QStringLiteral("No message received!");
    dialog.PrepareShowing(message, mode);
    return Render(dialog, folder, name);
}

// The failure handler's box, as a settings store that cannot be written shows it.
bool RenderFailureBox(const QDir &folder) {
    QMessageBox box(QMessageBox::Critical, QObject::tr("Error"),
                    TesterApplication::FailureText(QStringLiteral(
                        "Unable to write the settings to /home/user/.config/QUILLONEX/TARNOVY/"
                        "SETTINGS.ini")),
                    QMessageBox::Ok);
    return Render(box, folder, QStringLiteral("failure-box.png"));
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    bool ok = RenderMainWindow(folder);
    ok = RenderAboutBox(folder) && ok;
    ok = RenderErrorDialog(folder, IgnoreDisabled, QStringLiteral("error-dialog.png")) && ok;
    ok = RenderErrorDialog(folder, IgnoreEnabled, QStringLiteral("error-dialog-ignore.png")) && ok;
    ok = RenderFailureBox(folder) && ok;
    ok = RenderScanningWindow(folder) && ok;
    ok = RenderTrafficWindow(folder) && ok;
    return ok ? 0 : 1;
}
