// Renders the tester's windows to PNG files, headless, for the README and for review:
//   screenshots <folder>
// On a screen scaled by 2 (QT_SCALE_FACTOR=2) the files get Qt's @2x names, beside the others.
// Run it through scripts/screenshots.sh, which gives it a scratch settings location, so the
// main window shows the first-run settings and no user's settings are read or written.

#include "app/about_box.h"
#include "app/commands/command_repeater.h"
#include "app/commands/command_runner.h"
#include "app/dialog/commerr.h"
#include "app/monitor/monitor_plots_window.h"
#include "app/monitor/monitor_window.h"
#include "app/plots/plot_painting.h"
#include "app/plots/traffic_evidence.h"
#include "app/serial.h"
#include "app/tester_application.h"
#include "app/traffic/traffic_model.h"
#include "app/traffic/traffic_plots_window.h"
#include "app/traffic/traffic_window.h"
#include "link/link_host.h"
#include "modbus/engine_host.h"
#include "modbus/traffic/traffic_store.h"
#include "platform/ports/qt_com_port.h"
#include "platform/store/registry_store.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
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

// The simulated slave on a pseudo-terminal reachable through a link, for as long as it lives.
class SlaveOnLine {
public:
    explicit SlaveOnLine(const QStringList &switches) {
        if (!folder_.isValid())
            return;
        link_ = folder_.filePath(QStringLiteral("com1"));
        process_.start(QStringLiteral(SLAVE_SIM),
                       QStringList{"--link", link_, "--log", "/dev/null"} + switches);
        if (process_.waitForStarted() && process_.waitForReadyRead(5000))
            started_ = !process_.readLine().trimmed().isEmpty();
    }
    ~SlaveOnLine() {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    SlaveOnLine(const SlaveOnLine &) = delete;
    SlaveOnLine &operator=(const SlaveOnLine &) = delete;

    bool Started() const { return started_; }
    QString Link() const { return link_; }

private:
    QTemporaryDir folder_;
    QProcess process_;
    QString link_;
    bool started_ = false;
};

// Com1, no converter; a warning would mean the picture is of no real run.
class QuietLinkHost : public LinkHost {
public:
    int SelectedComport() const override { return 0; }
    bool UsbTicked() const override { return false; }
    void ShowWarning(const QString &text) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    void ShowError(const QString &text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
};

class QuietEngineHost : public EngineHost {
public:
    void SetLabelSend(const QString &) override {}
    void SetLabelReceive(const QString &) override {}
    CheckOutcome ShowCommError(const QString &, ErrorDialogMode) override { return Abort; }
};

// The three plots of the Traffic window's plots window, each at the size the evidence folder
// draws it: "plot-reply-times.png", "plot-caught.png", "plot-failures.png".
bool RenderPlots(const TrafficPlotsWindow &plots, const QDir &folder, qreal scale) {
    bool ok = true;
    for (const PlotKind kind : {PlotKind::ReplyTimes, PlotKind::Caught, PlotKind::Failures}) {
        const QImage image =
            RenderPlot(kind, *plots.Figures(), {EvidencePlotWidth, EvidencePlotHeight}, scale,
                       plots.palette(), plots.font());
        const QString path = folder.filePath(
            ScaledName(QStringLiteral("plot-%1.png").arg(PlotFileStem(kind)), scale));
        const bool saved = image.save(path);
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
        ok = saved && ok;
    }
    return ok;
}

// A drive that answers in 40 to 270 ms, once in a while not at all, run through the repeat test
// at a Response Delay of 20 (a wait of 200 ms): the replies after 240 and 270 ms come as late
// replies with their true times, the unanswered requests as no reply, and the statistics
// suggest a Response Delay that would catch them all. Every record is the engine's own, from
// the real port, tick timers and repeat test against the simulated slave. The plots of the
// same run are drawn from the window's plots window.
bool RenderTrafficWindow(const QDir &folder) {
    SlaveOnLine slave(
        {"--set", "0=0x1234", "--delay-pattern", "45,120,70,270,95,160,55,silent,130,80,240,105"});
    if (!slave.Started())
        return false;
    {
        QSettings settings(
            RegistryStore::IniPathFor(QString::fromLatin1(RegistryStore::DefaultKeyName)),
            QSettings::IniFormat);
        settings.setValue(QStringLiteral("PORTS/COM1"), slave.Link());
    }
    QtComPort port;
    QuietLinkHost linkHost;
    QuietEngineHost engineHost;
    CommandRunner runner(port, linkHost, engineHost);
    CommandRepeater repeater(runner);
    TCommSettings line = DefaultCommSettings();
    line.ResponseDelay = 20;
    repeater.SetLastCommand(line, CommandRequest{CommandKind::Read, 0, 0, 0}, 1);
    TrafficWindow window(&runner.Session().Records());
    window.SetRepeatRunner(&repeater);
    window.SetEvidenceContextSource([line] {
        return EvidenceContext{line, MarksOf(std::chrono::milliseconds(line.ResponseDelay)),
                               QStringLiteral("COM1")};
    });
    window.show();
    // Wider than the headless screen it opens within, for the picture's columns.
    window.resize(1280, 520);
    window.repeatCount->setValue(36);
    window.repeatPause->setValue(50);
    window.StartRepeat();
    if (runner.Session().Link().Online())
        runner.Session().Link().Close();
    window.Model()->Refresh(); // the rows of the run's last moments
    QTest::qWait(TrafficWindow::StatisticsInterval.count() + 100); // the statistics' turn
    window.table->scrollToBottom();                                // the run's end
    QTest::qWait(50);
    const bool rendered = Render(window, folder, QStringLiteral("traffic-window.png"));
    TrafficPlotsWindow *plots = window.ShowPlots();
    plots->UpdatePlots();
    plots->hide();
    return RenderPlots(*plots, folder, window.devicePixelRatioF()) && rendered;
}

// The simulated slave's player polls slaves 1, 2 and 7 at 19200 baud, byte by byte as a UART
// hands them over (a reply time is measured where the window's reads keep the request and its
// reply apart, and only bounded where one read joins them), with its
// exceptions, no-replies, bad CRCs and noise; the Monitor window listens to the whole conversation
// on the pty, as it would on a live line.
bool RenderMonitorWindow(const QDir &folder) {
    QProcess player;
    player.start(QStringLiteral(SLAVE_SIM),
                 {QStringLiteral("--play"), QStringLiteral("--baud"), QStringLiteral("19200"),
                  QStringLiteral("--burst"), QStringLiteral("1"), QStringLiteral("--transactions"),
                  QStringLiteral("40"), QStringLiteral("--seed"), QStringLiteral("3"),
                  QStringLiteral("--linger-ms"), QStringLiteral("1200")});
    if (!player.waitForStarted() || !player.waitForReadyRead(10'000))
        return false;
    const QString device = QString::fromLatin1(player.readLine().trimmed());
    // At the size it opens with: the picture shows the columns as a user first sees them.
    MonitorWindow window([device] { return MonitorLine{device, {19200, ParityCode::None, 8, 1}}; });
    window.show();
    if (!window.Start())
        return false;
    const bool played =
        QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 60'000);
    window.Stop();
    if (!played || player.exitCode() != 0)
        return false;
    window.MonitorFrames->scrollToBottom();
    QTest::qWait(50);
    const bool rendered = Render(window, folder, QStringLiteral("monitor-window.png"));
    // The plots of slave 1 alone, as its row selected in the census opens them.
    window.show();
    const QList<QTableWidgetItem *> slaveOne =
        window.MonitorCensus->findItems(QStringLiteral("1"), Qt::MatchExactly);
    for (const QTableWidgetItem *cell : slaveOne)
        if (cell->column() == 0)
            window.MonitorCensus->selectRow(cell->row());
    window.ShowPlots();
    return Render(*window.PlotsWindow(), folder, QStringLiteral("monitor-plots.png")) && rendered;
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
    ok = RenderMonitorWindow(folder) && ok;
    return ok ? 0 : 1;
}
