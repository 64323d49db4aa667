// The four test buttons over a scripted slave and hand-driven ticks: what goes on the line for
// the texts in the fields, what the commands keep in the session's settings and hand to the serial
// component, the port's reopening, the read value in Data 1, and a port that will not open.

#include "command_rig.h"

#include "modbus/traffic/traffic_store.h"
#include "platform/widgets/status_light_controller.h"

#include <QAction>
#include <cerrno>

// Drives the real setup window through a CommandRig and checks the results on the recording port,
// in the labels, in the session settings and in the lists of dialogs and boxes. Each test builds
// its own rig, shows the window, fills controls or scripts the slave, and only then presses a
// button, because the slave answers during the press. The checks straight after Press rely on the
// command having ended by then; the accelerator test has to poll instead. Rows come from the
// matching _data slots, and declaring Button as a metatype lets them carry it as a column.
Q_DECLARE_METATYPE(Button)

namespace {

// Rows spell out only address, function and data; the checksum is appended here, so "01 03 0000
// 0001" gives the frame 01 03 00 00 00 01 84 0A.
QByteArray Frame(const char *hexWithoutCrc) {
    return WithCrc(Hex(hexWithoutCrc));
}

// Sets the four request fields together, so a row states the whole input and does not lean on the
// texts the window starts with.
void FillRequestFields(TSerialsetup &w, const QString &reg, const QString &data1,
                       const QString &data2, const QString &address) {
    Control<QLineEdit>(w, "REGISTER")->setText(reg);
    Control<QLineEdit>(w, "DATAREG")->setText(data1);
    Control<QLineEdit>(w, "DATAREG2")->setText(data2);
    Control<QLineEdit>(w, "Address")->setText(address);
}

// The six buttons a command disables: the four test buttons, Close and Automatic.
QList<bool> CommandButtonsEnabled(TSerialsetup &w) {
    // Returns the states as one list, so a single comparison covers the six buttons and a failure
    // shows the position of the odd one.
    return {Control<QPushButton>(w, "TestCom")->isEnabled(),
            Control<QPushButton>(w, "testCom2")->isEnabled(),
            Control<QPushButton>(w, "testcom4")->isEnabled(),
            Control<QPushButton>(w, "TestCom3")->isEnabled(),
            Control<QPushButton>(w, "OkBtn")->isEnabled(),
            Control<QPushButton>(w, "Automatic")->isEnabled()};
}

// The parentheses choose the size-and-value constructor: six times true. The count must match the
// length of the list CommandButtonsEnabled returns, or the comparisons fail whatever the buttons
// do.
const QList<bool> AllEnabled(6, true);

} // namespace

// Qt Test runs the private slots as tests, and a slot with a _data partner once per row of that
// partner. The names must match exactly for the pairing to work.
class TestTestCommands : public QObject {
    Q_OBJECT
private slots:
    void framesFollowTheFields_data();
    void framesFollowTheFields();
    void readShowsTheValueUnsigned_data();
    void readShowsTheValueUnsigned();
    void failedReadLeavesData1();
    void delaysOutOfRangeBecomeTen_data();
    void delaysOutOfRangeBecomeTen();
    void lineSettingsGoToThePortAndCommSettings_data();
    void lineSettingsGoToThePortAndCommSettings();
    void firstCommandOpensAtOnceLaterOnesPause();
    void portThatWillNotOpenWarnsOnce_data();
    void portThatWillNotOpenWarnsOnce();
    void lightsShowOnlyTheTransaction();
    void acceleratorsRunOneCommand_data();
    void acceleratorsRunOneCommand();
    void lowLatencyFromThePortListMenu();
};

// The rows cover how the field texts become numbers as well as the frame layouts. Registers and
// data are reduced to 16 bits and the address to 8, and no text is rejected.
void TestTestCommands::framesFollowTheFields_data() {
    QTest::addColumn<Button>("button");
    QTest::addColumn<QString>("reg");
    QTest::addColumn<QString>("data1");
    QTest::addColumn<QString>("data2");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("frame");

    // Frames from the MODBUS application protocol's layouts of 03h, 06h and 10h.
    QTest::newRow("03, register 0") << Button::Read << "0"
                                    << "9"
                                    << "9"
                                    << "1" << Frame("01 03 0000 0001");
    // The register keeps its low 16 bits: 70000 - 65536 = 4464, which is 1170h.
    QTest::newRow("03, register 70000 as 4464") << Button::Read << "70000"
                                                << ""
                                                << ""
                                                << "1" << Frame("01 03 1170 0001");
    // The address keeps its low 8 bits: 300 - 256 = 44, which is 2Ch.
    QTest::newRow("03, address 300 as 44") << Button::Read << "5"
                                           << ""
                                           << ""
                                           << "300" << Frame("2C 03 0005 0001");
    QTest::newRow("03, register $1F") << Button::Read << "$1F"
                                      << ""
                                      << ""
                                      << "1" << Frame("01 03 001F 0001");
    // Both 0x and a bare x mark hexadecimal, so the register is 16 and the address 10.
    QTest::newRow("03, register 0x10, address x0A") << Button::Read << "0x10"
                                                    << ""
                                                    << ""
                                                    << "x0A" << Frame("0A 03 0010 0001");
    // The leading blank is skipped and reading stops at the first character that is no digit: 12
    // is 000Ch. The blank after the address 7 does no harm either.
    QTest::newRow("03, leading digits of 12abc") << Button::Read << " 12abc"
                                                 << ""
                                                 << ""
                                                 << "7 " << Frame("07 03 000C 0001");
    // A whole negative integer wraps into 16 bits: 65536 - 5 = 65531, which is FFFBh.
    QTest::newRow("03, -5 as FFFB") << Button::Read << "-5"
                                    << ""
                                    << ""
                                    << "1" << Frame("01 03 FFFB 0001");
    // With the x behind it the text is no integer any more, so only its digits count and the
    // result is 5, not FFFBh as in the row above.
    QTest::newRow("03, -5x drops the sign") << Button::Read << "-5x"
                                            << ""
                                            << ""
                                            << "1" << Frame("01 03 0005 0001");
    // The 99 in Data 2 must not turn up in the frame: a 06h write carries Data 1 alone.
    QTest::newRow("06") << Button::Write06 << "1"
                        << "3"
                        << "99"
                        << "1" << Frame("01 06 0001 0003");
    QTest::newRow("06, empty Data 1 writes 0") << Button::Write06 << "258"
                                               << ""
                                               << "99"
                                               << "17" << Frame("11 06 0102 0000");
    // Three edges in one frame: 65536 wraps to 0, -1 becomes FFFFh, and the address 254 still fits
    // its byte as FEh.
    QTest::newRow("06, 65536 as 0, -1 as FFFF") << Button::Write06 << "65536"
                                                << "-1"
                                                << ""
                                                << "254" << Frame("FE 06 0000 FFFF");
    // After the register come the register count 0001 and the byte count 02, then 10 as 000Ah. The
    // 258 would show as 0102h if Data 2 leaked in.
    QTest::newRow("10h one ignores Data 2") << Button::Write10One << "1"
                                            << "10"
                                            << "258"
                                            << "1" << Frame("01 10 0001 0001 02 000A");
    QTest::newRow("10h one, 0X prefix") << Button::Write10One << "0X7FFF"
                                        << "$ABCD"
                                        << ""
                                        << "2" << Frame("02 10 7FFF 0001 02 ABCD");
    // Two registers make the count 0002 and the byte count 04; Data 1 goes first as 000Ah, then
    // Data 2, 258, as 0102h.
    QTest::newRow("10h two sends both") << Button::Write10Two << "1"
                                        << "10"
                                        << "258"
                                        << "1" << Frame("01 10 0001 0002 04 000A 0102");
    // Each data field is converted on its own: 70000 wraps to 1170h while the empty Data 2 is sent
    // as 0.
    QTest::newRow("10h two, 70000 and empty") << Button::Write10Two << "9"
                                              << "70000"
                                              << ""
                                              << "1" << Frame("01 10 0009 0002 04 1170 0000");
}

void TestTestCommands::framesFollowTheFields() {
    QFETCH(Button, button);
    QFETCH(QString, reg);
    QFETCH(QString, data1);
    QFETCH(QString, data2);
    QFETCH(QString, address);
    CommandRig rig;
    QVERIFY(rig.ShowActive());
    FillRequestFields(*rig.window, reg, data1, data2, address);
    rig.Press(button);
    // Must come before the calls to first(), which need a non-empty list; a failing QCOMPARE
    // leaves the test here.
    QCOMPARE(rig.port.sent.size(), 1);
    QTEST(rig.port.sent.first(), "frame");
    QCOMPARE(Control<QLabel>(*rig.window, "Label_send")->text(), HexText(rig.port.sent.first()));
    // The expected reply is derived from the request that was really sent, so one check serves the
    // read and the writes.
    QCOMPARE(Control<QLabel>(*rig.window, "Label_receive")->text(),
             HexText(AcceptingReply(rig.port.sent.first(), 0)));
    // Texts such as "12abc" or an empty field are converted silently, with neither an error dialog
    // nor a message box.
    QVERIFY(rig.dialogs.isEmpty());
    QCOMPARE(rig.boxes.Count(), 0);
}

void TestTestCommands::readShowsTheValueUnsigned_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0") << 0 << "0";
    QTest::newRow("1234h") << 0x1234 << "4660";
    QTest::newRow("7FFFh") << 0x7FFF << "32767";
    // From here on a signed 16-bit reading would differ: 8000h would show as -32768 and FFFFh as
    // -1.
    QTest::newRow("8000h") << 0x8000 << "32768";
    QTest::newRow("FFFFh") << 0xFFFF << "65535";
}

void TestTestCommands::readShowsTheValueUnsigned() {
    QFETCH(int, value);
    CommandRig rig;
    QVERIFY(rig.ShowActive());
    // An old value that no row expects, so the test cannot pass unless the read replaces the text,
    // even for the value 0.
    Control<QLineEdit>(*rig.window, "DATAREG")->setText(QStringLiteral("12"));
    rig.value = static_cast<std::uint16_t>(value);
    rig.Press(Button::Read);
    QTEST(Control<QLineEdit>(*rig.window, "DATAREG")->text(), "shown");
}

void TestTestCommands::failedReadLeavesData1() {
    CommandRig rig;
    QVERIFY(rig.ShowActive());
    // Deliberately no number: had the failed command written the field back, even just the number
    // it reads from it, the text would change.
    Control<QLineEdit>(*rig.window, "DATAREG")->setText(QStringLiteral("7x7"));
    // A left-over reply, planted to prove that a command clears the receive line even when no
    // answer comes.
    Control<QLabel>(*rig.window, "Label_receive")->setText(QStringLiteral("01 03 02 00 01 79 84 "));
    rig.answering = false;
    rig.Press(Button::Read);
    QCOMPARE(rig.port.sent.size(), 5); // four silent retries, then the dialog: Abort
    QCOMPARE(rig.dialogs, QStringList{"0|No message received!"});
    QCOMPARE(Control<QLineEdit>(*rig.window, "DATAREG")->text(), QStringLiteral("7x7"));
    QCOMPARE(Control<QLabel>(*rig.window, "Label_receive")->text(), QString());
    // The failing path has to give the buttons back too, or the window could start no further
    // command.
    QCOMPARE(CommandButtonsEnabled(*rig.window), AllEnabled);
}

// The accepted ranges are 5 to 2000 for the response delay and 0 to 100 for the transmission
// delay, bounds included. Anything else is stored as 10, each field judged by itself.
void TestTestCommands::delaysOutOfRangeBecomeTen_data() {
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("transmission");
    QTest::addColumn<int>("responseDelay");
    QTest::addColumn<int>("transmissionDelay");
    QTest::newRow("lower bounds") << "5"
                                  << "0" << 5 << 0;
    QTest::newRow("upper bounds") << "2000"
                                  << "100" << 2000 << 100;
    QTest::newRow("just outside") << "4"
                                  << "101" << 10 << 10;
    QTest::newRow("response 2001, transmission -1") << "2001"
                                                    << "-1" << 10 << 10;
    QTest::newRow("empty fields") << ""
                                  << "" << 10 << 10;
    // Stricter than the request fields, where leading digits count: "7ms" is not taken as 7 but
    // falls back to 10.
    QTest::newRow("no integers") << "abc"
                                 << "7ms" << 10 << 10;
    // The $ prefix works here as well: 64h is 100 and 1Eh is 30, both in range.
    QTest::newRow("hexadecimal") << "$64"
                                 << "$1E" << 100 << 30;
    QTest::newRow("signs") << "+500"
                           << "-0" << 500 << 0;
    QTest::newRow("longest texts out of range") << "9999"
                                                << "999" << 10 << 10;
}

void TestTestCommands::delaysOutOfRangeBecomeTen() {
    QFETCH(QString, response);
    QFETCH(QString, transmission);
    QFETCH(int, responseDelay);
    CommandRig rig;
    QVERIFY(rig.ShowActive());
    Control<QLineEdit>(*rig.window, "RESPONSE")->setText(response);
    Control<QLineEdit>(*rig.window, "TRANSMIT_DELAY")->setText(transmission);
    rig.Press(Button::Write06);
    const TCommSettings &settings = rig.window->Session().Settings();
    QCOMPARE(settings.ResponseDelay, responseDelay);
    // The cast matches the int column, since QTEST needs the value and the column to have the same
    // type.
    QTEST(int(settings.TransmissionDelay), "transmissionDelay");
    // The watchdog keeps the response delay as its interval, and keeps running.
    QCOMPARE(rig.Watchdog()->Interval(), std::chrono::milliseconds(responseDelay));
    QVERIFY(rig.Watchdog()->Enabled());
    // No message: the fields' own checks warn, the command does not.
    QCOMPARE(rig.boxes.Count(), 0);
    // The 10 replaces only the stored value; the user's text stays in the field as typed.
    QCOMPARE(Control<QLineEdit>(*rig.window, "RESPONSE")->text(), response);
}

// The first columns are what is chosen in the window, the last three what the port must receive.
// Parity has no column of its own for the result, because its list index is passed on unchanged.
void TestTestCommands::lineSettingsGoToThePortAndCommSettings_data() {
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBitsIndex");
    QTest::addColumn<int>("dataFormat");
    QTest::addColumn<bool>("usb");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("dataBits");
    // List index 7 stands for 115200 baud, stop-bits index 0 for one stop bit and data-format
    // index 1 for 7 bits.
    QTest::newRow("115200 even, 1 stop, 7 bits, converter, echo")
        << 7 << 2 << 0 << 1 << true << true << 115200 << 1 << 7;
    QTest::newRow("1200 odd, 2 stop, 8 bits, direct")
        << 0 << 1 << 1 << 0 << false << false << 1200 << 2 << 8;
    // Echo without the converter shows that the two check boxes are handled independently of each
    // other.
    QTest::newRow("9600 none, 2 stop, 8 bits, echo only")
        << 3 << 0 << 1 << 0 << false << true << 9600 << 2 << 8;
}

void TestTestCommands::lineSettingsGoToThePortAndCommSettings() {
    QFETCH(int, baudIndex);
    QFETCH(int, parity);
    QFETCH(int, stopBitsIndex);
    QFETCH(int, dataFormat);
    QFETCH(bool, usb);
    QFETCH(bool, echo);
    CommandRig rig;
    QVERIFY(rig.ShowActive());
    rig.port.cts = true; // the converter is ready at once
    TSerialsetup &w = *rig.window;
    Control<QComboBox>(w, "BAUDR")->setCurrentIndex(baudIndex);
    Control<QComboBox>(w, "PARITY")->setCurrentIndex(parity);
    Control<QComboBox>(w, "STOPBITS")->setCurrentIndex(stopBitsIndex);
    Control<QComboBox>(w, "DATAFORMAT")->setCurrentIndex(dataFormat);
    Control<QCheckBox>(w, "USB")->setChecked(usb);
    Control<QCheckBox>(w, "ECHOB")->setChecked(echo);
    Control<QComboBox>(w, "Comport")->setCurrentIndex(2);
    Control<QLineEdit>(w, "Address")->setText(QStringLiteral("33"));
    const TCommSettings &settings = w.Session().Settings();
    // A copy, unlike the reference above it, which follows the session. Taken after the controls
    // are set and before the press, it isolates what the command itself stores.
    const TCommSettings before = settings;

    rig.Press(Button::Read);

    QTEST(int(rig.port.baud), "baud");
    QCOMPARE(int(rig.port.parity), parity);
    QTEST(rig.port.stopBits, "stopBits");
    QTEST(rig.port.dataBits, "dataBits");
    // The list index counts from 0 and the port number from 1, so index 2 opens port 3.
    QCOMPARE(rig.port.comNumber, 3);
    QTEST(int(settings.StopBits), "stopBits");
    QTEST(int(settings.DataBits), "dataBits");
    QCOMPARE(settings.UsbConverter, usb);
    QCOMPARE(settings.EchoBack, echo);
    QCOMPARE(w.Session().EchoSuppression(), echo);
    // Port, baud rate, parity and address reach the line but stay out of the record.
    QCOMPARE(settings.PortIndex, before.PortIndex);
    QCOMPARE(settings.BaudIndex, before.BaudIndex);
    QCOMPARE(settings.ParityIndex, before.ParityIndex);
    QCOMPARE(settings.SlaveAddress, before.SlaveAddress);
    QCOMPARE(settings.LinkType, before.LinkType);
    QCOMPARE(settings.LinkMedium, before.LinkMedium);
    // The exchange went through on the path chosen, the echo skipped when the line has one.
    QCOMPARE(rig.port.sent.size(), 1);
    QVERIFY(rig.dialogs.isEmpty());
}

void TestTestCommands::firstCommandOpensAtOnceLaterOnesPause() {
    CommandRig rig;
    QVERIFY(rig.ShowActive());
    int closedTicks = 0;
    // Counts the delay timer's ticks that pass while the port is closed, which is how the pause
    // before reopening becomes visible.
    QObject::connect(rig.Delay(), &TickTimer::Timer, rig.window.get(), [&] {
        if (!rig.port.open)
            ++closedTicks;
    });
    closedTicks = 0;
    rig.Press(Button::Read);
    QCOMPARE(rig.port.openCount, 1);
    QCOMPARE(rig.port.closeCount, 0);
    // Nothing was open before, so there is nothing to close and no pause to wait for.
    QCOMPARE(closedTicks, 0);
    QVERIFY(rig.window->Session().Link().Online()); // the port stays open after the command

    rig.Press(Button::Write06);
    QCOMPARE(rig.port.closeCount, 1);
    QCOMPARE(rig.port.openCount, 2);
    // The counter was still 0 after the first command, so these five ticks are the pause between
    // the second command's close and its reopening.
    QCOMPARE(closedTicks, 5);
    QVERIFY(rig.window->Session().Link().Online());
    QCOMPARE(rig.port.sent.size(), 2);
}

// The Transmit line shows what last left: the frame of the command before, or the window's
// "-" while nothing has left yet; never the request of the command that could not go out.
void TestTestCommands::portThatWillNotOpenWarnsOnce_data() {
    QTest::addColumn<QString>("previousFrame"); // empty: no command before
    QTest::newRow("after a command") << QStringLiteral("01 03 00 00 00 01 84 0A ");
    QTest::newRow("the first command") << QString();
}

void TestTestCommands::portThatWillNotOpenWarnsOnce() {
    QFETCH(QString, previousFrame);
    CommandRig rig;
    QVERIFY(rig.ShowActive());
    rig.port.failOpen = true;
    // For the empty row the label is left alone and the window's own dash is expected. Otherwise
    // the earlier frame is just planted in the label, with no command run for it.
    if (previousFrame.isEmpty())
        previousFrame = QStringLiteral("-");
    else
        Control<QLabel>(*rig.window, "Label_send")->setText(previousFrame);
    Control<QLabel>(*rig.window, "Label_receive")->setText(QStringLiteral("01 03 02 00 00 B8 44 "));
    // Above the limit of 2000, so the command must store 10. Together with the stop bits below, it
    // shows at the end that settings are stored before the port is opened.
    Control<QLineEdit>(*rig.window, "RESPONSE")->setText(QStringLiteral("3000"));
    Control<QComboBox>(*rig.window, "STOPBITS")->setCurrentIndex(0);

    rig.Press(Button::Write10Two);
    WindowUnderTest::Settle();

    // Comparing the whole list checks the text and also that there was exactly one warning; it
    // makes the first() that follows valid too.
    QCOMPARE(rig.boxes.Texts(), QStringList{PortOpenFailedText});
    QCOMPARE(rig.boxes.Boxes().first().icon, QMessageBox::Warning);
    QVERIFY(rig.port.sent.isEmpty());
    QVERIFY(!rig.window->Session().Link().Online());
    QCOMPARE(Control<QLabel>(*rig.window, "Label_receive")->text(), QString());
    QCOMPARE(Control<QLabel>(*rig.window, "Label_send")->text(), previousFrame);
    const TrafficStore &records = rig.window->Session().Records();
    // The failed opening leaves one traffic record although no byte was sent, with its cause and
    // the name of the command that wanted the port.
    QCOMPARE(records.Size(), std::size_t(1));
    QCOMPARE(records.At(records.FirstSequence()).cause, TrafficCause::PortOffline);
    QCOMPARE(records.At(records.FirstSequence()).command, QStringLiteral("write2"));
    QVERIFY(!rig.window->Lights()->Monitoring());
    QCOMPARE(CommandButtonsEnabled(*rig.window), AllEnabled);
    QVERIFY(!rig.window->CommandRunning());
    // What the command stored before opening stays.
    QCOMPARE(rig.window->Session().Settings().ResponseDelay, 10);
    QCOMPARE(int(rig.window->Session().Settings().StopBits), 1);
}

void TestTestCommands::lightsShowOnlyTheTransaction() {
    CommandRig rig;
    QVERIFY(rig.ShowActive());
    QList<bool> monitoring;
    // Samples the lights at the moment a request reaches the slave, in the middle of the
    // transaction, which cannot be observed from outside Press.
    rig.onRequest = [&](const QByteArray &) { monitoring << rig.window->Lights()->Monitoring(); };
    QVERIFY(!rig.window->Lights()->Monitoring());
    rig.Press(Button::Write10One);
    // One entry also proves that the hook ran exactly once; a hook that never fired would leave
    // the list empty and fail here.
    QCOMPARE(monitoring, QList<bool>{true});
    QVERIFY(!rig.window->Lights()->Monitoring());
}

// Alt with a caption's marked letter runs that button's command. Three captions begin with
// "Write"; Alt+W is the first's, the 06h write, and runs it exactly once, and no other command.
void TestTestCommands::acceleratorsRunOneCommand_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("Alt+R: 03h") << int(Qt::Key_R) << Frame("01 03 0009 0001");
    QTest::newRow("Alt+W: 06h") << int(Qt::Key_W) << Frame("01 06 0009 1170");
}

void TestTestCommands::acceleratorsRunOneCommand() {
    QFETCH(int, key);
    QFETCH(QByteArray, frame);
    CommandRig rig;
    QVERIFY(rig.ShowActive());
    // Shared by both rows: register 9 is 0009h and 4464 is 1170h. The function code in the frame
    // then tells which command the key started.
    FillRequestFields(*rig.window, QStringLiteral("9"), QStringLiteral("4464"), QStringLiteral("0"),
                      QStringLiteral("1"));
    // Remembered so that the end of the test can show that the accelerator leaves the keyboard
    // focus where it was.
    QWidget *focused = QApplication::focusWidget();
    QTest::keyClick(rig.window.get(), static_cast<Qt::Key>(key), Qt::AltModifier);
    // The key press returns before the command has run, so the test polls for the frame instead of
    // checking at once.
    QTRY_COMPARE(rig.port.sent.size(), 1);
    QTRY_COMPARE(CommandButtonsEnabled(*rig.window), AllEnabled); // the command has ended
    WindowUnderTest::Settle();
    // Compares the whole list after the settling, so a second command started by the same key
    // would show up as an extra frame.
    QCOMPARE(rig.port.sent, QList<QByteArray>{frame});
    QCOMPARE(QApplication::focusWidget(), focused);
    QVERIFY(rig.dialogs.isEmpty());
    QCOMPARE(rig.boxes.Count(), 0);
}

// The port list's context menu holds the choice; each command's opening asks the driver, the
// record of its first attempt says what came of it, and unticking on the open port gives up.
void TestTestCommands::lowLatencyFromThePortListMenu() {
    CommandRig rig;
    QVERIFY(rig.ShowActive());
    auto *list = Control<QComboBox>(*rig.window, "Comport");
    // With this policy Qt builds the context menu from the widget's own actions, so the list
    // examined next is the menu's content.
    QCOMPARE(list->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(list->actions().size(), 1);
    QAction *lowLatency = list->actions().first();
    QCOMPARE(lowLatency->text(), QStringLiteral("Low-latency reads"));
    QVERIFY(lowLatency->isCheckable());
    QVERIFY(!lowLatency->isChecked()); // off at every start

    // Scripted before the choice is made: the driver will refuse and give EPERM as its reason,
    // which the record has to put into words.
    rig.port.lowLatencyAnswer = {LowLatencyState::Refused, EPERM};
    // Toggles the checkable action just as choosing it in the menu would.
    lowLatency->trigger();
    QVERIFY(lowLatency->isChecked());
    rig.Press(Button::Read);
    // A single entry means that ticking alone asked nothing while no port was open; the request
    // came with the command's opening.
    QCOMPARE(rig.port.lowLatencyAsks, QList<bool>{true});
    const TrafficStore &records = rig.window->Session().Records();
    // EndSequence is one past the newest record, hence the -1. Call this only after a command has
    // left a record.
    const auto lastDetail = [&records] {
        return records.At(records.EndSequence() - 1).detail.ToString();
    };
    // The scripted slave answers at once, sooner than a wire would: the record says that too.
    QVERIFY2(lastDetail().endsWith(
                 u"low-latency reads: refused by the driver (Operation not permitted)"),
             qPrintable(lastDetail()));

    lowLatency->trigger(); // the port is still open after the command
    // Unticking on the open port asks the driver at once, without waiting for a command. The outer
    // parentheses keep the macro from splitting its arguments at the comma in the braces.
    QCOMPARE(rig.port.lowLatencyAsks, (QList<bool>{true, false}));
    rig.Press(Button::Read);
    QCOMPARE(rig.port.lowLatencyAsks, (QList<bool>{true, false})); // not asked at the opening
    // With the choice off, the new record says nothing about low latency, not even that the driver
    // refused before.
    QVERIFY2(!lastDetail().contains(u"low-latency"), qPrintable(lastDetail()));
}

// Supplies main() with the application object that widgets need. The moc output is included below
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTestCommands)
#include "test_test_commands.moc"
