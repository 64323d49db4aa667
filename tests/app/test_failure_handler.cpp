// The program-wide failure handler and start-up. Each case runs the tester's application object
// in a child process (this executable again, with --child <case>), because the handler ends
// the process: the parent reads the boxes the child reports and its exit status.

#include "app/about_box.h"
#include "app/startup.h"
#include "app/tester_application.h"
#include "platform/store/store_error.h"
#include "scripted_com_port.h"
#include "serial_window_fixture.h"

#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <stdexcept>

namespace {

// ---------- the child's side ----------

// Prints every modal message box as one line "BOX <icon>|<title>|<text>" and dismisses the
// failure box, after holdPolls polls of 5 ms. Other boxes stay open.
class BoxReporter : public QObject {
public:
    // The timer runs in the event loop, and a modal box runs such a loop inside its exec(). That
    // is how Poll can reach a box whose caller is still blocked.
    explicit BoxReporter(int holdPolls = 0) : holdPolls_(holdPolls) {
        connect(&timer_, &QTimer::timeout, this, &BoxReporter::Poll);
        timer_.start(std::chrono::milliseconds(5));
    }

private:
    void Poll() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Polling meets the same box again every 5 ms, so it is printed only when it differs from
        // the last one. QPointer turns null once a box is destroyed, so a later box at the same
        // address still counts as new.
        if (box != reported_) {
            reported_ = box;
            std::printf("BOX %d|%s|%s\n", int(box->icon()), qPrintable(box->windowTitle()),
                        qPrintable(box->text()));
            // The process may end while the box is being dismissed, and output to a pipe is
            // buffered, so the line is pushed out before the click below.
            std::fflush(stdout);
            polls_ = 0;
        }
        // The count rises only for the failure box, because && stops at the text test. With
        // holdPolls 0 the first poll already clicks (1 > 0); with 20 it is the 21st, about 100 ms
        // after the box was reported.
        if (box->text().startsWith(QLatin1String("EXCEPTION ERROR")) && ++polls_ > holdPolls_)
            box->button(QMessageBox::Ok)->click();
    }

    QTimer timer_;
    QPointer<QMessageBox> reported_;
    int holdPolls_ = 0;
    int polls_ = 0;
};

void Throw(const char *message) {
    throw std::runtime_error(message);
}

// A store that reads nothing and cannot be written.
class UnwritableStore : public SettingsStore {
public:
    void Open() override {}
    void Close() override {}
    // Hands back the caller's own default, as if the key had never been saved.
    std::int32_t ReadInteger(const QString &, const QString &, std::int32_t value) override {
        return value;
    }
    void WriteInteger(const QString &, const QString &, std::int32_t) override { Fail(); }
    bool ReadBoolean(const QString &, const QString &, bool value) override { return value; }
    void WriteBoolean(const QString &, const QString &, bool) override { Fail(); }

private:
    // The parent looks for "Unable to " at the start of the message and "settings" within it, so
    // both must survive a change of wording.
    [[noreturn]] static void Fail() { throw StoreError("Unable to write the settings to nowhere"); }
};

// Shows the tester window, then presses its Close button from the message loop.
int CloseWithFailingStore(bool realStore) {
    WindowUnderTest t;
    UnwritableStore unwritable;
    if (!realStore)
        t.window->SetSettingsStore(&unwritable);
    t.window->show();
    // The lambda holds t by reference. That works because exec() below keeps this frame alive
    // until the loop ends.
    QTimer::singleShot(std::chrono::milliseconds(20), t.window.get(), [&t, realStore] {
        if (realStore) {
            // The settings folder turns into a plain file: nobody, root included, can write.
            const QString folder = QFileInfo(SettingsFilePath()).absolutePath();
            // This deletes a whole folder, so the scenario belongs in the environment
            // RunChildProcess prepares, with XDG_CONFIG_HOME set to a temporary directory. Started
            // by hand, it would remove whatever folder SettingsFilePath() names there.
            QDir(folder).removeRecursively();
            QFile blocker(folder);
            blocker.open(QIODevice::WriteOnly);
        }
        Control<QPushButton>(*t.window, "OkBtn")->click();
    });
    return QApplication::exec();
}

int RunStartup(TesterApplication &application) {
    SetApplicationTitle();
    // Queued before RunTester() is entered, so the snapshot is taken from inside its message loop,
    // once the windows have been created.
    QTimer::singleShot(std::chrono::milliseconds(100), &application, [] {
        QStringList windows;
        // The names form the outer loop because topLevelWidgets() promises no order, while the
        // parent compares the whole line. A window without a title ends in a bare colon, as in
        // "AboutBox:hidden:".
        for (const char *name : {"Serialsetup", "ERRFORM", "AboutBox"})
            for (QWidget *window : QApplication::topLevelWidgets())
                if (window->objectName() == QLatin1String(name))
                    windows.append(QStringLiteral("%1:%2:%3")
                                       .arg(QLatin1String(name),
                                            QLatin1String(window->isVisible() ? "shown" : "hidden"),
                                            window->windowTitle()));
        std::printf("TITLE|%s\nWINDOWS|%s\n", qPrintable(QApplication::applicationName()),
                    qPrintable(windows.join(u',')));
        std::fflush(stdout);
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("Serialsetup"))
                window->close(); // the close box: the loop ends, nothing is saved
    });
    const int status = RunTester();
    std::printf("ENDED %d\n", status);
    return status;
}

// Scenarios differ in what they queue before the loop starts. A name that matches no branch just
// runs the loop with nothing to end it, until the parent's 30 second limit kills the child.
int RunChild(const QString &scenario, int argc, char **argv) {
    TesterApplication application(argc, argv);
    if (scenario == QLatin1String("startup"))
        return RunStartup(application);
    BoxReporter reporter(scenario == QLatin1String("repeated") ? 20 : 0);
    QObject context;
    if (scenario == QLatin1String("abc")) {
        // Thrown from a timer, the exception arises while the application object is delivering an
        // event. Thrown directly here, it would leave RunChild without passing through the loop.
        QTimer::singleShot(0, &context, [] { Throw("abc"); });
    } else if (scenario == QLatin1String("nested")) {
        QTimer::singleShot(0, &context, [] {
            QMessageBox open(QMessageBox::Information, QStringLiteral("Open"),
                             QStringLiteral("a modal dialog"));
            // The 20 ms delay lets open.exec() start first, so the throw happens in the dialog's
            // nested loop rather than the outer one.
            QTimer::singleShot(std::chrono::milliseconds(20), &open,
                               [] { Throw("inside a dialog"); });
            open.exec();
            // Reached only if exec() returns; the parent checks that this line never appears.
            std::printf("AFTER THE DIALOG\n");
        });
    } else if (scenario == QLatin1String("repeated")) {
        auto *again = new QTimer(&context);
        QObject::connect(again, &QTimer::timeout, &context, [] { Throw("again"); });
        // At 2 ms the timer keeps firing throughout the roughly 100 ms that BoxReporter holds the
        // failure box open, so many further failures arrive behind the first.
        again->start(std::chrono::milliseconds(2));
    } else if (scenario == QLatin1String("store")) {
        return CloseWithFailingStore(false);
    } else if (scenario == QLatin1String("real store")) {
        return CloseWithFailingStore(true);
    }
    return QApplication::exec();
}

// ---------- the parent's side ----------

struct ChildRun {
    // The defaults describe a child that did not finish: after a timeout they are returned as they
    // are, and the callers' comparisons fail without a separate flag.
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QStringList lines;

    QStringList Starting(const QString &prefix) const {
        // The prefix goes into the pattern unescaped, so it must hold no characters special to
        // regular expressions.
        return lines.filter(QRegularExpression(QStringLiteral("^") + prefix));
    }
};

ChildRun RunChildProcess(const QString &scenario) {
    // Declared before the child process, hence destroyed after it: the settings directory exists
    // for as long as the child runs.
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), scenario});
    ChildRun run;
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
        return run;
    }
    run.exitCode = child.exitCode();
    run.exitStatus = child.exitStatus();
    // Splitting after the final newline leaves an empty last entry, which does no harm because
    // callers select lines by prefix.
    run.lines = QString::fromLocal8Bit(child.readAllStandardOutput()).split(u'\n');
    return run;
}

// Takes the icon number first and the message second, through two chained arg() calls.
const QString FailureBox = QStringLiteral("BOX %1|Error|EXCEPTION ERROR : %2 Program Aborted !");

} // namespace

class TestFailureHandler : public QObject {
    Q_OBJECT
private slots:
    void failureTextJoinsWithoutExtraBlanks();
    void failureShowsItsBoxThenEndsNonZero_data();
    void failureShowsItsBoxThenEndsNonZero();
    void unwritableStoreOnCloseReachesTheHandler();
    void startUpCreatesTheWindowsAndCloseBoxEndsWithSuccess();
};

void TestFailureHandler::failureTextJoinsWithoutExtraBlanks() {
    QCOMPARE(TesterApplication::FailureText(QStringLiteral("abc")),
             QStringLiteral("EXCEPTION ERROR : abc Program Aborted !"));
}

void TestFailureHandler::failureShowsItsBoxThenEndsNonZero_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("message");
    QTest::newRow("in an event handler") << "abc"
                                         << "abc";
    // Inside a modal dialog's own loop the program still ends at once, the dialog unreturned.
    QTest::newRow("inside a modal dialog") << "nested"
                                           << "inside a dialog";
    // Failures raised while the box is open stack no second box.
    QTest::newRow("again while the box is open") << "repeated"
                                                 << "again";
}

void TestFailureHandler::failureShowsItsBoxThenEndsNonZero() {
    QFETCH(QString, scenario);
    QFETCH(QString, message);
    const ChildRun run = RunChildProcess(scenario);
    // Separates an orderly exit from death by a signal, which an exit code alone would not show.
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, TesterApplication::FailureExitStatus);
    // Only critical boxes are selected, since the "nested" case also reports its own information
    // box. Comparing with a one-element list also proves that "repeated" opened no second failure
    // box.
    QCOMPARE(run.Starting(QStringLiteral("BOX %1").arg(int(QMessageBox::Critical))),
             QStringList{FailureBox.arg(int(QMessageBox::Critical)).arg(message)});
    QVERIFY(run.Starting(QStringLiteral("AFTER")).isEmpty());
}

void TestFailureHandler::unwritableStoreOnCloseReachesTheHandler() {
    // QCOMPARE and QVERIFY return from the function on failure, so a failing "store" run means
    // "real store" is not tried.
    for (const char *scenario : {"store", "real store"}) {
        const ChildRun run = RunChildProcess(QString::fromLatin1(scenario));
        QCOMPARE(run.exitCode, TesterApplication::FailureExitStatus);
        const QStringList boxes = run.Starting(QStringLiteral("BOX"));
        // Counts boxes of every icon, so a warning shown before the failure box would also fail
        // here.
        QCOMPARE(boxes.size(), 1);
        // The two stores word the rest of their message differently, so only the shared beginning,
        // middle and end are checked.
        QVERIFY2(boxes[0].startsWith(QStringLiteral("BOX %1|Error|EXCEPTION ERROR : Unable to ")
                                         .arg(int(QMessageBox::Critical))),
                 qPrintable(boxes[0]));
        QVERIFY(boxes[0].contains(QLatin1String("settings")));
        QVERIFY(boxes[0].endsWith(QLatin1String(" Program Aborted !")));
    }
}

void TestFailureHandler::startUpCreatesTheWindowsAndCloseBoxEndsWithSuccess() {
    const ChildRun run = RunChildProcess(QStringLiteral("startup"));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.Starting(QStringLiteral("TITLE")),
             QStringList{QStringLiteral("TITLE|Quillonex MODBUS RTU Communications Tester")});
    QCOMPARE(run.Starting(QStringLiteral("WINDOWS")),
             QStringList{QStringLiteral(
                 "WINDOWS|Serialsetup:shown:Quillonex MODBUS RTU Communication Tester,"
                 "ERRFORM:hidden:Error Detected,AboutBox:hidden:")});
    QCOMPARE(run.Starting(QStringLiteral("ENDED")), QStringList{QStringLiteral("ENDED 0")});
    QVERIFY(run.Starting(QStringLiteral("BOX")).isEmpty());
}

int main(int argc, char *argv[]) {
    // Must come before the QApplication below: RunChild builds its own application object, and Qt
    // allows just one per process. The argc test also guards the read of argv[2].
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return RunChild(QString::fromLocal8Bit(argv[2]), argc, argv);
    // Needed by the parent too, as RunChildProcess asks it for the path of this executable.
    QApplication application(argc, argv);
    TestFailureHandler test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_failure_handler.moc"
