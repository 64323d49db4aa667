// While the Monitor window listens, nothing of the tester reaches the line. The real tester
// window offscreen, its Com1 a pseudo-terminal whose far end the test plays: a slave that answers
// the tester's reads while the tester has the line, and, while the monitor listens, another
// master's conversation that counts every byte reaching it as a fault. A command leaves the
// tester's link holding the port; the monitor's Start must take the port over from it, every
// route by which the tester sends must stay shut while it listens, and after Stop the next
// command opens the port again.

#include "tester_on_line.h"

#include "pty_pair.h"

#include "app/monitor/monitor_model.h"
#include "app/monitor/monitor_window.h"
#include "app/traffic/traffic_window.h"

#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds ResponseDelay{20};
constexpr int Bound = 5000; // ms
constexpr std::uint16_t ValueRead = 4660;
// Long enough for a command, a scan's first request or a repeat test's first round to have gone
// out, had anything started.
constexpr int SendingWouldHaveHappened = 400; // ms

// The far end of the tester's line. Serving, it answers every read as slave 1; otherwise it
// only listens, as the bus beside a monitor, and keeps whatever reaches it.
class FarEnd : public QObject {
public:
    FarEnd() {
        held_ = ::open(QFile::encodeName(pair_.SlavePath()).constData(), O_RDWR | O_NOCTTY);
        // Held open, the line outlives each closing by the tester, and its raw settings stay:
        // an echoing terminal would send the test's own frames back as if the tester had.
        termios raw{};
        if (held_ >= 0 && ::tcgetattr(held_, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(held_, TCSANOW, &raw);
        }
        auto *notifier = new QSocketNotifier(pair_.Master(), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &FarEnd::Read);
    }
    ~FarEnd() override {
        if (held_ >= 0)
            ::close(held_);
    }
    FarEnd(const FarEnd &) = delete;
    FarEnd &operator=(const FarEnd &) = delete;

    bool IsOpen() const { return pair_.IsOpen() && held_ >= 0; }
    QString Device() const { return pair_.SlavePath(); }

    // Another master asks slave 7 for two registers, and slave 7 answers, with a silence after
    // each frame that no reader can take for the middle of one.
    void Converse() {
        Put(WithCrc(Hex("07 03 0010 0002")));
        QTest::qWait(60);
        Put(WithCrc(Hex("07 03 04 0001 0002")));
        QTest::qWait(60);
    }

    bool serving = true;
    int answered = 0;
    QByteArray heardListening; // what reached the line while it was not serving

private:
    void Read() {
        char bytes[512];
        const ssize_t count = ::read(pair_.Master(), bytes, sizeof bytes);
        if (count <= 0)
            return;
        if (!serving) {
            heardListening.append(bytes, count);
            return;
        }
        pending_.append(bytes, count);
        constexpr int ReadRequest = 8;
        while (pending_.size() >= ReadRequest) {
            const QByteArray request = pending_.left(ReadRequest);
            pending_.remove(0, ReadRequest);
            Put(AcceptingReply(request, ValueRead));
            ++answered;
        }
    }
    void Put(const QByteArray &bytes) {
        if (::write(pair_.Master(), bytes.constData(), static_cast<std::size_t>(bytes.size())) !=
            bytes.size())
            qWarning("the far end could not write");
    }

    PtyPair pair_;
    int held_ = -1;
    QByteArray pending_;
};

// Every route by which the tester window and its Traffic window could send.
enum class Route {
    ReadClicked,
    Write06Clicked,
    Write10OneClicked,
    Write10TwoClicked,
    ReadByAltR,
    EnterInAddress,
    AutomaticClicked,
    AutomaticByAltU,
    RepeatStartClicked,
    RepeatStartByAltS,
    FindLineClicked,
    FindLineByAltN,
    EachCommandPastItsButton,
    ScanPastItsButton,
    RepeatPastItsButton,
    FindLinePastItsButton,
};

QList<bool> SendingControlsEnabled(TSerialsetup &w) {
    TrafficWindow *traffic = w.TrafficView();
    return {Control<QPushButton>(w, "TestCom")->isEnabled(),
            Control<QPushButton>(w, "testCom2")->isEnabled(),
            Control<QPushButton>(w, "testcom4")->isEnabled(),
            Control<QPushButton>(w, "TestCom3")->isEnabled(),
            Control<QPushButton>(w, "Automatic")->isEnabled(),
            traffic->startButton->isEnabled(),
            traffic->findLineButton->isEnabled()};
}

const QList<bool> AllShut{false, false, false, false, false, false, false};
const QList<bool> AllOpen{true, true, true, true, true, true, true};

bool Activate(QWidget &window) {
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Alt and the letter, where the focus of that window is, as a user types them.
void AltKey(QWidget &window, Qt::Key key) {
    if (!Activate(window))
        qWarning("the window did not become active");
    QWidget *focus = window.focusWidget() ? window.focusWidget() : &window;
    QTest::keyClick(focus, key, Qt::AltModifier);
}

void Take(TSerialsetup &w, Route route) {
    TrafficWindow &traffic = *w.TrafficView();
    switch (route) {
    case Route::ReadClicked:
        return Control<QPushButton>(w, "TestCom")->click();
    case Route::Write06Clicked:
        return Control<QPushButton>(w, "testCom2")->click();
    case Route::Write10OneClicked:
        return Control<QPushButton>(w, "testcom4")->click();
    case Route::Write10TwoClicked:
        return Control<QPushButton>(w, "TestCom3")->click();
    case Route::ReadByAltR:
        return AltKey(w, Qt::Key_R);
    case Route::EnterInAddress: {
        QLineEdit *address = Control<QLineEdit>(w, "Address");
        if (Activate(w))
            address->setFocus(Qt::TabFocusReason);
        QTest::keyClick(address, Qt::Key_Return);
        return QTest::keyClick(address, Qt::Key_Enter, Qt::KeypadModifier);
    }
    case Route::AutomaticClicked:
        return Control<QPushButton>(w, "Automatic")->click();
    case Route::AutomaticByAltU:
        return AltKey(w, Qt::Key_U);
    case Route::RepeatStartClicked:
        return traffic.startButton->click();
    case Route::RepeatStartByAltS:
        return AltKey(traffic, Qt::Key_S);
    case Route::FindLineClicked:
        return traffic.findLineButton->click();
    case Route::FindLineByAltN:
        return AltKey(traffic, Qt::Key_N);
    case Route::EachCommandPastItsButton:
        w.ReadRegisterClicked();
        w.WriteRegisterClicked();
        w.WriteRegistersClicked();
        return w.WriteTwoRegistersClicked();
    case Route::ScanPastItsButton:
        return w.ScanAddressesClicked();
    case Route::RepeatPastItsButton:
        return traffic.StartRepeat();
    case Route::FindLinePastItsButton:
        emit traffic.FindLineSettingsRequested();
        return;
    }
}

// What is running on the tester's line when the monitor's Start is pressed.
enum class Sending { RepeatTest, AddressScan, TestCommand };

} // namespace

Q_DECLARE_METATYPE(Route)
Q_DECLARE_METATYPE(Sending)

class TestMonitorHoldsPortPty : public QObject {
    Q_OBJECT
private slots:
    void noRouteSendsWhileTheMonitorListens_data();
    void noRouteSendsWhileTheMonitorListens();
    void closeSendsNothingWhileTheMonitorListens();
    void startWaitsForWhatTheTesterSends_data();
    void startWaitsForWhatTheTesterSends();
    void portHeldByAnotherProgramIsNamedBusy();
};

void TestMonitorHoldsPortPty::noRouteSendsWhileTheMonitorListens_data() {
    QTest::addColumn<Route>("route");
    QTest::newRow("Read Register clicked") << Route::ReadClicked;
    QTest::newRow("Write Register (06) clicked") << Route::Write06Clicked;
    QTest::newRow("Write Register (10h) clicked") << Route::Write10OneClicked;
    QTest::newRow("Write Register (10h), two, clicked") << Route::Write10TwoClicked;
    QTest::newRow("Read Register by Alt+R") << Route::ReadByAltR;
    QTest::newRow("Enter in the address field") << Route::EnterInAddress;
    QTest::newRow("Automatic clicked") << Route::AutomaticClicked;
    QTest::newRow("Automatic by Alt+U") << Route::AutomaticByAltU;
    QTest::newRow("repeat test Start clicked") << Route::RepeatStartClicked;
    QTest::newRow("repeat test Start by Alt+S") << Route::RepeatStartByAltS;
    QTest::newRow("Find line settings clicked") << Route::FindLineClicked;
    QTest::newRow("Find line settings by Alt+N") << Route::FindLineByAltN;
    // Routes a later shortcut or menu could take past the disabled buttons.
    QTest::newRow("each test command, past its button") << Route::EachCommandPastItsButton;
    QTest::newRow("address scan, past its button") << Route::ScanPastItsButton;
    QTest::newRow("repeat test, past its button") << Route::RepeatPastItsButton;
    QTest::newRow("find line settings, past its button") << Route::FindLinePastItsButton;
}

void TestMonitorHoldsPortPty::noRouteSendsWhileTheMonitorListens() {
    QFETCH(Route, route);
    FarEnd line;
    QVERIFY(line.IsOpen());
    TesterOnLine tester(line.Device());
    QVERIFY(tester.Show(ResponseDelay));
    TSerialsetup &w = *tester.window;
    Control<QLineEdit>(w, "Address")->setText(QStringLiteral("1"));
    w.ShowTraffic();

    // A command: the link keeps the port open after it, and the repeat test has it to repeat.
    tester.Press(Button::Read);
    QCOMPARE(line.answered, 1);
    QCOMPARE(Control<QLineEdit>(w, "DATAREG")->text(), QString::number(ValueRead));
    QVERIFY(w.Session().Link().Online());
    QCOMPARE(SendingControlsEnabled(w), AllOpen);

    w.ShowMonitor();
    MonitorWindow &monitor = *w.MonitorView();
    line.serving = false;
    monitor.MonitorStart->click();
    QVERIFY2(monitor.Listening(), qPrintable(monitor.MonitorStatus->text()));
    QVERIFY(!w.Session().Link().Online());
    line.Converse();
    QTRY_COMPARE_WITH_TIMEOUT(monitor.Model()->rowCount(), 2, Bound);
    QCOMPARE(SendingControlsEnabled(w), AllShut);
    const qsizetype sentBefore = tester.sent.size();

    Take(w, route);
    QTest::qWait(SendingWouldHaveHappened);

    QCOMPARE(line.heardListening.toHex(' '), QByteArray());
    QCOMPARE(tester.sent.size(), sentBefore);
    QCOMPARE(tester.boxes.Texts(), QStringList());
    QVERIFY(!w.CommandRunning() && !w.ScanRunning());
    QVERIFY(!w.Session().Link().Online());
    QCOMPARE(SendingControlsEnabled(w), AllShut);
    QVERIFY2(monitor.Listening(), qPrintable(monitor.MonitorStatus->text()));
    line.Converse();
    QTRY_COMPARE_WITH_TIMEOUT(monitor.Model()->rowCount(), 4, Bound);

    // Stop gives the port back: the next command opens it as usual.
    monitor.MonitorStop->click();
    QCOMPARE(SendingControlsEnabled(w), AllOpen);
    line.serving = true;
    Control<QLineEdit>(w, "DATAREG")->clear();
    tester.Press(Button::Read);
    QCOMPARE(line.answered, 2);
    QCOMPARE(Control<QLineEdit>(w, "DATAREG")->text(), QString::number(ValueRead));
    QCOMPARE(tester.dialogs, QStringList());
}

// The Close button saves and closes; nothing of that goes on the line.
void TestMonitorHoldsPortPty::closeSendsNothingWhileTheMonitorListens() {
    FarEnd line;
    QVERIFY(line.IsOpen());
    TesterOnLine tester(line.Device());
    QVERIFY(tester.Show(ResponseDelay));
    TSerialsetup &w = *tester.window;
    Control<QLineEdit>(w, "Address")->setText(QStringLiteral("1"));
    tester.Press(Button::Read);
    QCOMPARE(line.answered, 1);
    w.ShowMonitor();
    line.serving = false;
    w.MonitorView()->MonitorStart->click();
    QVERIFY(w.MonitorView()->Listening());
    QVERIFY(Control<QPushButton>(w, "OkBtn")->isEnabled());

    Control<QPushButton>(w, "OkBtn")->click();
    QTest::qWait(SendingWouldHaveHappened);

    QVERIFY(!w.isVisible());
    QCOMPARE(line.heardListening.toHex(' '), QByteArray());
    QVERIFY(!w.Session().Link().Online());
}

void TestMonitorHoldsPortPty::startWaitsForWhatTheTesterSends_data() {
    QTest::addColumn<Sending>("sending");
    QTest::newRow("a repeat test") << Sending::RepeatTest;
    QTest::newRow("an address scan") << Sending::AddressScan;
    QTest::newRow("a test command waiting for its reply") << Sending::TestCommand;
}

// Start while the tester sends is refused, and what runs goes on: a technician's repeat test
// may be an hour's soak, which a click in another window must not end. Once it has ended,
// Start takes the port.
void TestMonitorHoldsPortPty::startWaitsForWhatTheTesterSends() {
    QFETCH(Sending, sending);
    FarEnd line;
    QVERIFY(line.IsOpen());
    TesterOnLine tester(line.Device());
    QVERIFY(tester.Show(ResponseDelay));
    TSerialsetup &w = *tester.window;
    Control<QLineEdit>(w, "Address")->setText(QStringLiteral("1"));
    tester.Press(Button::Read);
    QCOMPARE(line.answered, 1);
    w.ShowTraffic();
    w.ShowMonitor();
    MonitorWindow &monitor = *w.MonitorView();
    TrafficWindow &traffic = *w.TrafficView();
    // The slave stays quiet for the scan and the command, so that they are still waiting.
    line.serving = sending == Sending::RepeatTest;

    bool started = true;
    QString status;
    int answeredAtStart = 0;
    QTimer::singleShot(std::chrono::milliseconds(150), &monitor, [&] {
        answeredAtStart = line.answered;
        started = monitor.Start();
        status = monitor.MonitorStatus->text();
        // What runs goes on until its own end: the repeat test's next rounds are still answered.
        QTimer::singleShot(std::chrono::milliseconds(300), &w, [&] {
            if (sending == Sending::RepeatTest)
                traffic.StopRepeat();
            else if (sending == Sending::AddressScan)
                w.AbortScanPressed();
        });
    });
    switch (sending) {
    case Sending::RepeatTest:
        traffic.repeatCount->setValue(0);
        traffic.repeatPause->setValue(20);
        traffic.startButton->click();
        break;
    case Sending::AddressScan:
        Control<QPushButton>(w, "Automatic")->click();
        break;
    case Sending::TestCommand:
        Control<QLineEdit>(w, "RESPONSE")->setText(QStringLiteral("100"));
        tester.Press(Button::Read);
        break;
    }

    QVERIFY(!started);
    QVERIFY(!monitor.Listening());
    QVERIFY2(status.contains(u"tester is sending"), qPrintable(status));
    if (sending == Sending::RepeatTest)
        QVERIFY2(line.answered > answeredAtStart + 2,
                 qPrintable(QStringLiteral("%1 then %2").arg(answeredAtStart).arg(line.answered)));
    QVERIFY(!w.CommandRunning() && !w.ScanRunning());

    line.serving = false;
    line.heardListening.clear();
    QVERIFY2(monitor.Start(), qPrintable(monitor.MonitorStatus->text()));
    QVERIFY(!w.Session().Link().Online());
    line.Converse();
    QTRY_COMPARE_WITH_TIMEOUT(monitor.Model()->rowCount(), 2, Bound);
    QCOMPARE(line.heardListening.toHex(' '), QByteArray());
    monitor.Stop();
}

// Another program has the device: the status line says who, in the words of the tester's own
// warning, and the test commands stay available.
void TestMonitorHoldsPortPty::portHeldByAnotherProgramIsNamedBusy() {
    FarEnd line;
    QVERIFY(line.IsOpen());
    QProcess holder;
    holder.start(QStringLiteral(OPEN_FAILURE_PROBE), {QStringLiteral("hold"), line.Device()});
    QVERIFY(holder.waitForStarted(Bound));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains("held") ||
                                 holder.state() == QProcess::NotRunning,
                             Bound);
    QVERIFY2(holder.state() == QProcess::Running, holder.readAllStandardError().constData());

    TesterOnLine tester(line.Device());
    QVERIFY(tester.Show(ResponseDelay));
    TSerialsetup &w = *tester.window;
    w.ShowTraffic();
    w.ShowMonitor();
    MonitorWindow &monitor = *w.MonitorView();
    QVERIFY(!monitor.Start());
    const QString status = monitor.MonitorStatus->text();
    for (const QString &part : {QStringLiteral("is in use by another program"), line.Device(),
                                QStringLiteral("(pid %1)").arg(holder.processId())})
        QVERIFY2(status.contains(part), qPrintable(part + QStringLiteral(" in: ") + status));
    QVERIFY(!monitor.Listening());
    QCOMPARE(SendingControlsEnabled(w).mid(0, 5), AllOpen.mid(0, 5));

    // The failed Start left the port to the tester: once the other program has let go, a
    // command opens it, and so does the next Start.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(Bound));
    Control<QLineEdit>(w, "Address")->setText(QStringLiteral("1"));
    tester.Press(Button::Read);
    QCOMPARE(line.answered, 1);
    QVERIFY2(monitor.Start(), qPrintable(monitor.MonitorStatus->text()));
    monitor.Stop();
}

QTEST_MAIN(TestMonitorHoldsPortPty)
#include "test_monitor_holds_port_pty.moc"
