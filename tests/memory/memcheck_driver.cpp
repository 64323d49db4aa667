// The whole tester walked through once, for a memory checker: the program starts as its main()
// starts it (the three windows, offscreen, a settings location of its own), one exchange of
// each kind goes to the simulated slave on a pseudo-terminal mapped as Com1, a read that the
// slave leaves unanswered five times opens the error dialog and is aborted, the About box is
// opened and closed, and the Close button saves the settings and ends the program.
//
// Exit status 0 when every step did what it should; the memory checker adds its own verdict.

#include "app/about_box.h"
#include "app/dialog/commerr.h"
#include "app/serial.h"
#include "app/startup.h"
#include "app/tester_application.h"
#include "platform/store/registry_store.h"
#include "platform/time/message_pump.h"
#include "port_map.h"
#include "window_controls.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int BoundMs = 60000; // generous: under valgrind everything runs some 30 times slower

// The slave answers the four exchanges, then stays silent for the five tries of the fifth.
constexpr const char *SlaveScript = "ok\nok\nok\nok\nsilent\nsilent\nsilent\nsilent\nsilent\n";
constexpr int RequestsExpected = 9;

bool WriteFile(const QString &path, const QByteArray &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

class SimulatedSlave {
public:
    bool Start(const QString &dir) {
        const QString script = dir + QStringLiteral("/script");
        log_ = dir + QStringLiteral("/slave.log");
        if (!WriteFile(script, SlaveScript))
            return false;
        process_.start(QStringLiteral(SLAVE_SIM),
                       {"--set", "0=0x1234", "--script", script, "--log", log_});
        if (!process_.waitForStarted(BoundMs) || !process_.waitForReadyRead(BoundMs))
            return false;
        path_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
        return !path_.isEmpty();
    }
    ~SimulatedSlave() {
        process_.terminate();
        process_.waitForFinished(BoundMs);
    }
    QString Path() const { return path_; }
    int Requests() const {
        QFile file(log_);
        return file.open(QIODevice::ReadOnly)
                   ? static_cast<int>(QString::fromUtf8(file.readAll()).count(u" rx "))
                   : -1;
    }

private:
    QProcess process_;
    QString path_;
    QString log_;
};

// Answers the modal windows as the user would: Abort in the error dialog, OK in the About box.
// Any other box is unexpected; it is noted and closed.
class User : public QObject {
public:
    User() {
        connect(&poll_, &QTimer::timeout, this, &User::AnswerModal);
        poll_.start(10);
    }
    int dialogs = 0;
    int aboutBoxes = 0;
    int otherBoxes = 0;

private:
    void AnswerModal() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (qobject_cast<TERRFORM *>(modal)) {
            ++dialogs;
            Press(modal, "AbortB");
        } else if (qobject_cast<TAboutBox *>(modal)) {
            ++aboutBoxes;
            Press(modal, "BitBtn1");
        } else {
            ++otherBoxes;
            std::fprintf(stderr, "unexpected box: %s\n",
                         qPrintable(modal->findChild<QMessageBox *>()
                                        ? modal->findChild<QMessageBox *>()->text()
                                        : modal->windowTitle()));
            modal->close();
        }
    }
    static void Press(QWidget *window, const char *button) {
        if (auto *b = window->findChild<QAbstractButton *>(QString::fromLatin1(button)))
            b->click();
    }
    QTimer poll_;
};

TSerialsetup *MainWindow() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<TSerialsetup *>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

// The user's session, once the main window is up. Each click returns when its command is done.
struct Session {
    bool readValue = false;

    void Run(TSerialsetup &w) {
        Control<QLineEdit>(w, "Address")->setText(QStringLiteral("1"));
        Control<QLineEdit>(w, "REGISTER")->setText(QStringLiteral("0"));
        // A watchdog period of 1 s: ample for a slow run under valgrind on a busy machine.
        Control<QLineEdit>(w, "RESPONSE")->setText(QStringLiteral("100"));
        Control<QLineEdit>(w, "DATAREG")->setText(QString());
        Control<QPushButton>(w, "TestCom")->click();
        readValue = Control<QLineEdit>(w, "DATAREG")->text() == QStringLiteral("4660");
        Control<QLineEdit>(w, "DATAREG")->setText(QStringLiteral("7"));
        Control<QLineEdit>(w, "DATAREG2")->setText(QStringLiteral("8"));
        Control<QLineEdit>(w, "REGISTER")->setText(QStringLiteral("1"));
        Control<QPushButton>(w, "testCom2")->click();
        Control<QPushButton>(w, "testcom4")->click();
        Control<QPushButton>(w, "TestCom3")->click();
        Control<QPushButton>(w, "TestCom")->click(); // unanswered: five tries, then the dialog
        Control<QPushButton>(w, "BitBtn1")->click();
        Control<QPushButton>(w, "OkBtn")->click(); // saves and closes: the program ends
    }
};

} // namespace

int main(int argc, char *argv[]) {
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    ChooseEventDispatcher();
    TesterApplication application(argc, argv);
    SetApplicationTitle();

    SimulatedSlave slave;
    if (!slave.Start(dir.path()) || !MapComPorts({{1, slave.Path()}})) {
        std::fprintf(stderr, "the simulated slave did not start\n");
        return 2;
    }
    User user;
    Session session;
    QTimer waitForWindow;
    QObject::connect(&waitForWindow, &QTimer::timeout, &application, [&] {
        if (TSerialsetup *window = MainWindow()) {
            waitForWindow.stop();
            session.Run(*window);
        }
    });
    waitForWindow.start(10);
    QTimer::singleShot(BoundMs, &application, [] {
        std::fprintf(stderr, "the walk-through did not end in time\n");
        QApplication::exit(3);
    });
    const int status = RunTester();

    const int requests = slave.Requests();
    std::printf("exit %d, requests %d of %d, read value %s, dialogs %d, About %d, other boxes %d\n",
                status, requests, RequestsExpected, session.readValue ? "right" : "WRONG",
                user.dialogs, user.aboutBoxes, user.otherBoxes);
    const bool asExpected = status == 0 && requests == RequestsExpected && session.readValue &&
                            user.dialogs == 1 && user.aboutBoxes == 1 && user.otherBoxes == 0;
    return asExpected ? 0 : 1;
}
