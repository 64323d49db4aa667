// One exchange at a time: while a command waits, no second one starts by any route, and the
// window's close box ends a waiting command quickly, with no box over a program that is ending
// and nothing saved.

#include "command_rig.h"

Q_DECLARE_METATYPE(Button)

namespace {

const QByteArray StoredBefore = SetupSection(
    "MEDIUM=0\nTYPE=0\nPORT=0\nPARITY=0\nBAUDRATE=3\nADDRESS=1\nSTOPBITS=2\nDATABITS=8\n"
    "ECHOBACK=0\nUSB=0\nRESPONSE_DELAY=250\nTRANSMISSION_DELAY=0\n");

QList<bool> CommandButtonsEnabled(TSerialsetup &w) {
    return {Control<QPushButton>(w, "TestCom")->isEnabled(),
            Control<QPushButton>(w, "testCom2")->isEnabled(),
            Control<QPushButton>(w, "testcom4")->isEnabled(),
            Control<QPushButton>(w, "TestCom3")->isEnabled(),
            Control<QPushButton>(w, "OkBtn")->isEnabled(),
            Control<QPushButton>(w, "Automatic")->isEnabled()};
}

constexpr std::initializer_list<Button> TestButtons{Button::Read, Button::Write06,
                                                    Button::Write10One, Button::Write10Two};

// Everything a user can do to start a command: a click on each test button and each test
// button's accelerator. Returns whether an accelerator took: its button then shows pressed
// until its click follows a moment later.
bool TryEveryButton(TSerialsetup &w) {
    for (Button button : TestButtons)
        QTest::mouseClick(ButtonOf(w, button), Qt::LeftButton);
    QTest::keyClick(&w, Qt::Key_R, Qt::AltModifier);
    QTest::keyClick(&w, Qt::Key_W, Qt::AltModifier);
    bool down = false;
    for (Button button : TestButtons)
        down = down || ButtonOf(w, button)->isDown();
    return down;
}

// Where a command stands when the close box is pressed.
enum class Stage { AwaitingReply, PausingBeforeReopening, InTransmissionDelay };

} // namespace

Q_DECLARE_METATYPE(Stage)

class TestTestCommandsExclusive : public QObject {
    Q_OBJECT
private slots:
    void noSecondCommandWhileOneRuns_data();
    void noSecondCommandWhileOneRuns();
    void closeBoxUnwindsAWaitingCommand_data();
    void closeBoxUnwindsAWaitingCommand();
    void boxesAskAgainAfterTheUnwinding();
};

void TestTestCommandsExclusive::noSecondCommandWhileOneRuns_data() {
    QTest::addColumn<Button>("button");
    QTest::newRow("read") << Button::Read;
    QTest::newRow("06h") << Button::Write06;
    QTest::newRow("10h one") << Button::Write10One;
    QTest::newRow("10h two") << Button::Write10Two;
}

void TestTestCommandsExclusive::noSecondCommandWhileOneRuns() {
    QFETCH(Button, button);
    CommandRig rig;
    QVERIFY(rig.ShowActive());
    TSerialsetup &w = *rig.window;
    QList<bool> enabledMeanwhile;
    int directCalls = 0;
    bool acceleratorTook = true;
    rig.onRequest = [&](const QByteArray &) {
        if (rig.port.sent.size() > 1)
            return;
        enabledMeanwhile = CommandButtonsEnabled(w);
        // The user's clicks and keys arrive while the command waits for the reply.
        QMetaObject::invokeMethod(
            &w,
            [&] {
                acceleratorTook = TryEveryButton(w);
                w.ReadRegisterClicked();
                w.WriteRegisterClicked();
                w.WriteRegistersClicked();
                w.WriteTwoRegistersClicked();
                directCalls = 4;
            },
            Qt::QueuedConnection);
    };
    rig.Press(button);
    QCOMPARE(directCalls, 4);
    QVERIFY(!acceleratorTook);
    QCOMPARE(rig.port.sent.size(), 1);
    QCOMPARE(enabledMeanwhile, QList<bool>(6, false));
    QVERIFY(rig.dialogs.isEmpty());
    QCOMPARE(CommandButtonsEnabled(w), QList<bool>(6, true));
    QVERIFY(!w.CommandRunning());

    // Once the command is over, the next one runs, and the accelerator tried above works.
    rig.onRequest = nullptr;
    QTest::keyClick(&w, Qt::Key_R, Qt::AltModifier);
    QVERIFY(Control<QPushButton>(w, "TestCom")->isDown());
    QTRY_COMPARE(rig.port.sent.size(), 2);
    QCOMPARE(rig.port.sent.last().at(1), char(0x03));
}

void TestTestCommandsExclusive::closeBoxUnwindsAWaitingCommand_data() {
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<int>("requests");
    // Ticks are pumps here: what is left of the wait in progress, and a little.
    QTest::addColumn<int>("pumpBound");
    QTest::newRow("awaiting the reply") << Stage::AwaitingReply << 1 << WatchdogPeriodTicks + 5;
    QTest::newRow("pausing before reopening") << Stage::PausingBeforeReopening << 1 << 5 + 5;
    QTest::newRow("in the transmission delay") << Stage::InTransmissionDelay << 0 << 100 + 5;
}

void TestTestCommandsExclusive::closeBoxUnwindsAWaitingCommand() {
    QFETCH(Stage, stage);
    CommandRig rig(StoredBefore);
    QVERIFY(rig.ShowActive());
    TSerialsetup &w = *rig.window;
    const QByteArray storedBefore = SettingsFileText();
    Control<QLineEdit>(w, "Address")
        ->setText(QStringLiteral("99")); // a change the close box must not save
    if (stage == Stage::PausingBeforeReopening)
        rig.Press(Button::Read); // the port is open: the next command closes and pauses
    if (stage == Stage::InTransmissionDelay)
        Control<QLineEdit>(w, "TRANSMIT_DELAY")->setText(QStringLiteral("100"));
    rig.answering = false;

    const auto closeDue = [&] {
        switch (stage) {
        case Stage::AwaitingReply:
            return !rig.port.sent.isEmpty();
        case Stage::PausingBeforeReopening:
            return !rig.port.open;
        case Stage::InTransmissionDelay:
            return rig.port.open;
        }
        return false;
    };
    bool closePressed = false;
    int pumpsAfterClose = 0;
    rig.ticker.onPump = [&](int) {
        if (closePressed) {
            ++pumpsAfterClose;
            return;
        }
        if (!w.CommandRunning() || !closeDue())
            return;
        closePressed = true;
        QMetaObject::invokeMethod(
            &w, [&w] { PressCloseBox(w); }, Qt::QueuedConnection);
    };
    rig.Press(Button::Read);
    rig.ticker.onPump = nullptr;

    QVERIFY(closePressed);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.CommandRunning());
    QTEST(int(rig.port.sent.size()), "requests");
    // No further request, no error dialog, no box: the port went with the window.
    QVERIFY(rig.dialogs.isEmpty());
    WindowUnderTest::Settle();
    QCOMPARE(rig.boxes.Texts(), QStringList());
    QVERIFY(!rig.port.open);
    QVERIFY(!w.Session().Link().Online());
    QFETCH(int, pumpBound);
    QVERIFY2(pumpsAfterClose <= pumpBound, qPrintable(QString::number(pumpsAfterClose)));
    QCOMPARE(SettingsFileText(), storedBefore);
}

void TestTestCommandsExclusive::boxesAskAgainAfterTheUnwinding() {
    CommandRig rig;
    QVERIFY(rig.ShowActive());
    TSerialsetup &w = *rig.window;
    rig.answering = false;
    rig.onRequest = [&](const QByteArray &) {
        QMetaObject::invokeMethod(
            &w, [&w] { PressCloseBox(w); }, Qt::QueuedConnection);
    };
    rig.Press(Button::Read);
    QVERIFY(!w.isVisible());
    QVERIFY(rig.dialogs.isEmpty());

    rig.onRequest = nullptr;
    QVERIFY(rig.ShowActive());
    rig.Press(Button::Read);
    QCOMPARE(rig.dialogs, QStringList{"0|No message received!"});
    rig.port.failOpen = true;
    rig.Press(Button::Read);
    WindowUnderTest::Settle();
    QCOMPARE(rig.boxes.Texts(), QStringList{PortOpenFailedText});
}

QTEST_MAIN(TestTestCommandsExclusive)
#include "test_test_commands_exclusive.moc"
