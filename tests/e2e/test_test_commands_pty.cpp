// The four test buttons end to end: the real window offscreen, the production serial component
// and timers, and the simulated slave on a pseudo-terminal mapped as Com1. What the slave logs
// is what went on the line.

#include "tester_on_line.h"

#include "simulated_slave.h"

#include "app/dialog/commerr.h"
#include "app/startup.h"
#include "app/traffic/traffic_model.h"
#include "modbus/attempt_recorder.h"
#include "modbus/master_session.h"
#include "modbus/traffic/traffic_store.h"
#include "platform/widgets/status_light_controller.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>

// Lets a Button travel in a QVariant, as the data columns and QFETCH need. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Button)

namespace {

// Ten ticks of 20 ms per wait: ample for a pty, short for the rows that wait in vain.
constexpr std::chrono::milliseconds ResponseDelay{20};
// The longest wait for the slave's log to catch up with the window. The polling macros return as
// soon as the condition holds, so only a failing test takes this long.
constexpr int Bound = 5000; // ms

// Spaces in the text only group the digits: "01 03 0000 0001" becomes the six bytes 01 03 00 00 00
// 01, and the CRC adds 84 0A.
QByteArray Frame(const char *hexWithoutCrc) {
    return WithCrc(Hex(hexWithoutCrc));
}

// A request as the slave logs it: "rx 01 03 00 00 00 01 84 0A |".
QString Logged(const QByteArray &request) {
    // The bar after the last byte is part of the match, so a longer frame that merely begins with
    // the same bytes is not taken for this one.
    return QStringLiteral("rx %1 |").arg(HexText(request).trimmed());
}

// Each logged request counts, repeats included, so one command that is retried gives more than
// one.
int RequestsLogged(const QString &log) {
    return static_cast<int>(log.count(QStringLiteral(" rx ")));
}

// All six buttons a command locks, in a fixed order; callers compare with six times true to see
// that the window is free again after a command, failed or not.
QList<bool> CommandButtonsEnabled(TSerialsetup &w) {
    return {Control<QPushButton>(w, "TestCom")->isEnabled(),
            Control<QPushButton>(w, "testCom2")->isEnabled(),
            Control<QPushButton>(w, "testcom4")->isEnabled(),
            Control<QPushButton>(w, "TestCom3")->isEnabled(),
            Control<QPushButton>(w, "OkBtn")->isEnabled(),
            Control<QPushButton>(w, "Automatic")->isEnabled()};
}

} // namespace

class TestTestCommandsPty : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void eachButtonSendsItsFrame_data();
    void eachButtonSendsItsFrame();
    void failedReadLeavesData1();
    void firstCommandOpensAtOnceTheSecondReopens();
    void commSettingsFollowTheLineSettingsOnly();
    void portThatFailsToOpenWarnsOnce();
    void errorDialogNamesTheCause_data();
    void errorDialogNamesTheCause();

private:
    // The counter gives every slave a fresh log, so the number of requests in it belongs to one
    // test or one data row alone. Calling this twice yields two different files.
    QString NextLog() { return dir_.filePath(QStringLiteral("slave-%1.log").arg(++logs_)); }
    QString Link() const { return dir_.filePath(QStringLiteral("com1")); }

    QTemporaryDir dir_;
    int logs_ = 0;
};

void TestTestCommandsPty::initTestCase() {
    // When this check fails, Qt Test skips the test functions, which could not place their logs or
    // the Com1 link anywhere.
    QVERIFY(dir_.isValid());
}

// Each row gives the fields as typed, the exact frames both ways and what Data 1 shows afterwards.
// A read replaces Data 1 with the value received; a write leaves what was typed. The fields hold
// decimal text, the frames hexadecimal.
void TestTestCommandsPty::eachButtonSendsItsFrame_data() {
    QTest::addColumn<Button>("button");
    QTest::addColumn<QStringList>("fields"); // register, Data 1, Data 2, address
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("data1After");
    QTest::addColumn<bool>("converter"); // "Additional Converter (USB)": RTS keys each request

    using S = QStringList;
    // Data 1 starts at 12 to show that the reply overwrites it, and FFFF must appear unsigned, as
    // 65535 and not as -1.
    QTest::newRow("read 0xFFFF") << Button::Read << S{"5", "12", "", "1"} << S{"--set", "5=0xFFFF"}
                                 << Frame("01 03 0005 0001") << Frame("01 03 02 FFFF") << "65535"
                                 << false;
    QTest::newRow("read 4660") << Button::Read << S{"0", "", "", "1"} << S{"--set", "0=0x1234"}
                               << Frame("01 03 0000 0001") << Frame("01 03 02 1234") << "4660"
                               << false;
    // The register goes out in 16 bits: 70000 - 65536 = 4464, which is 1170 in hexadecimal. The
    // slave is given its value at 4464 to match.
    QTest::newRow("read register 70000 as 4464")
        << Button::Read << S{"70000", "", "", "1"} << S{"--set", "4464=7"}
        << Frame("01 03 1170 0001") << Frame("01 03 02 0007") << "7" << false;
    // The address is one byte on the line: 300 - 256 = 44, or 2C. The slave has to listen on 44,
    // or the request would find nobody.
    QTest::newRow("read address 300 as 44")
        << Button::Read << S{"1", "", "", "300"} << S{"--address", "44", "--set", "1=44"}
        << Frame("2C 03 0001 0001") << Frame("2C 03 02 002C") << "44" << false;
    // A 06 reply repeats the request, so both frames are equal. The 4 in Data 2 must not show up
    // in either.
    QTest::newRow("06") << Button::Write06 << S{"1", "3", "4", "1"} << S{}
                        << Frame("01 06 0001 0003") << Frame("01 06 0001 0003") << "3" << false;
    // Data 2 is filled in but must stay off the line: one register, two data bytes, and only the
    // 10 as 000A.
    QTest::newRow("10h one") << Button::Write10One << S{"1", "10", "258", "1"} << S{}
                             << Frame("01 10 0001 0001 02 000A") << Frame("01 10 0001 0001") << "10"
                             << false;
    // Two registers make four data bytes. 258 is 0102, which also shows that the high byte goes
    // first.
    QTest::newRow("10h two") << Button::Write10Two << S{"1", "10", "258", "1"} << S{}
                             << Frame("01 10 0001 0002 04 000A 0102") << Frame("01 10 0001 0002")
                             << "10" << false;
    // An empty Data 2 is sent as 0000. With the echo on, the Receive line must still show the
    // reply alone, without the request that came back before it.
    QTest::newRow("10h two, echo on the line")
        << Button::Write10Two << S{"7", "65535", "", "1"} << S{"--echo"}
        << Frame("01 10 0007 0002 04 FFFF 0000") << Frame("01 10 0007 0002") << "65535" << false;
    // A pty has no CTS: the wait for it ends after one watchdog period, and the frame goes whole.
    QTest::newRow("06 through the converter")
        << Button::Write06 << S{"2", "513", "", "1"} << S{} << Frame("01 06 0002 0201")
        << Frame("01 06 0002 0201") << "513" << true;
}

void TestTestCommandsPty::eachButtonSendsItsFrame() {
    QFETCH(Button, button);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, switches);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(bool, converter);
    // The slave comes first, since the link that Com1 maps to must lead to a live pty when the
    // command opens the port.
    SimulatedSlave slave(Link(), NextLog());
    QVERIFY(slave.Start(switches));
    TesterOnLine tester(Link());
    QVERIFY(tester.Show(ResponseDelay));
    TSerialsetup &w = *tester.window;
    Control<QLineEdit>(w, "REGISTER")->setText(fields[0]);
    Control<QLineEdit>(w, "DATAREG")->setText(fields[1]);
    Control<QLineEdit>(w, "DATAREG2")->setText(fields[2]);
    Control<QLineEdit>(w, "Address")->setText(fields[3]);
    // The box follows the slave's switch, so the window expects an echo exactly when there is one.
    Control<QCheckBox>(w, "ECHOB")->setChecked(switches.contains(QStringLiteral("--echo")));
    Control<QCheckBox>(w, "USB")->setChecked(converter);

    tester.Press(button);

    QCOMPARE(tester.dialogs, QStringList());
    // One frame sent means the first attempt succeeded; a retry would show here even if the final
    // result were right.
    QCOMPARE(tester.sent.size(), 1);
    QCOMPARE(Control<QLabel>(w, "Label_send")->text(), HexText(request));
    QCOMPARE(Control<QLabel>(w, "Label_receive")->text(), HexText(reply));
    // QTEST takes the expected value from the row's column by name, which is why data1After is not
    // fetched above.
    QTEST(Control<QLineEdit>(w, "DATAREG")->text(), "data1After");
    // The labels show only what the window believes it sent; the log shows what arrived. It is
    // polled because it may lag behind the window, and the count after it is taken once the
    // request is known to be there.
    QTRY_VERIFY_WITH_TIMEOUT(slave.Log().contains(Logged(request) + QStringLiteral(" ok")), Bound);
    QCOMPARE(RequestsLogged(slave.Log()), 1);
    QCOMPARE(CommandButtonsEnabled(w), QList<bool>(6, true));
}

void TestTestCommandsPty::failedReadLeavesData1() {
    SimulatedSlave slave(Link(), NextLog());
    QVERIFY(slave.Start({"--silent"}));
    TesterOnLine tester(Link());
    // The ticks are cut to 5 ms because every attempt waits in vain for its full time: ten ticks
    // make 50 ms, five attempts about a quarter of a second.
    QVERIFY(tester.Show(std::chrono::milliseconds(5)));
    Control<QLineEdit>(*tester.window, "DATAREG")->setText(QStringLiteral("1234"));
    tester.Press(Button::Read);
    QCOMPARE(tester.dialogs, QStringList{"0|No message received!"});
    // Five requests go out for one press, yet only one dialog appears, after the last of them.
    // Data 1 must keep the typed 1234, as no value was received to replace it.
    QCOMPARE(tester.sent.size(), 5);
    QCOMPARE(Control<QLineEdit>(*tester.window, "DATAREG")->text(), QStringLiteral("1234"));
    QCOMPARE(Control<QLabel>(*tester.window, "Label_receive")->text(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(RequestsLogged(slave.Log()), 5, Bound);
}

// The Delay ticks that pass while the port is closed during a command.
void TestTestCommandsPty::firstCommandOpensAtOnceTheSecondReopens() {
    SimulatedSlave slave(Link(), NextLog());
    QVERIFY(slave.Start());
    TesterOnLine tester(Link());
    QVERIFY(tester.Show(ResponseDelay));
    int closedTicks = 0;
    // Ticks count only while a command runs, so the time before the first press, when the port is
    // closed anyway, does not add to the number.
    QObject::connect(tester.window->Timers()->Delay(), &TickTimer::Timer, tester.window.get(), [&] {
        if (tester.window->CommandRunning() && !tester.port.Open())
            ++closedTicks;
    });
    QVERIFY(!tester.port.Open());
    tester.Press(Button::Read);
    // Nothing was open before, so there is nothing to close and no pause to keep. The port stays
    // open afterwards, which is what makes the next command take the other path.
    QCOMPARE(closedTicks, 0);
    QVERIFY(tester.port.Open());
    QCOMPARE(tester.port.DeviceName(), Link());

    tester.Press(Button::Write06);
    // The second command closes the open port, lets five ticks pass and opens it again. The count
    // is cumulative, but the first command added none.
    QCOMPARE(closedTicks, 5);
    QVERIFY(tester.port.Open());
    QVERIFY(tester.dialogs.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(RequestsLogged(slave.Log()), 2, Bound);
}

void TestTestCommandsPty::commSettingsFollowTheLineSettingsOnly() {
    SimulatedSlave slave(Link(), NextLog());
    // The slave echoes because ECHOB is ticked below; the two have to agree for the command to end
    // without a dialog.
    QVERIFY(slave.Start({"--echo"}));
    TesterOnLine tester(Link());
    QVERIFY(tester.Show(ResponseDelay));
    TSerialsetup &w = *tester.window;
    // A reference to the live settings beside a copy of them as loaded: the first shows what the
    // press changed, the second what it must leave alone.
    const TCommSettings &settings = w.Session().Settings();
    const TCommSettings loaded = settings;
    Control<QComboBox>(w, "STOPBITS")->setCurrentIndex(0);
    Control<QComboBox>(w, "DATAFORMAT")->setCurrentIndex(1);
    Control<QCheckBox>(w, "ECHOB")->setChecked(true);
    Control<QLineEdit>(w, "RESPONSE")->setText(QStringLiteral("30"));
    Control<QLineEdit>(w, "TRANSMIT_DELAY")->setText(QStringLiteral("7"));
    Control<QComboBox>(w, "BAUDR")->setCurrentIndex(7);
    Control<QComboBox>(w, "PARITY")->setCurrentIndex(2);
    Control<QLineEdit>(w, "Address")->setText(QStringLiteral("1"));
    tester.Press(Button::Write06);
    QVERIFY(tester.dialogs.isEmpty());
    // The combo boxes give indexes, not values: index 0 of STOPBITS stands for 1 stop bit and
    // index 1 of DATAFORMAT for 7 data bits.
    QCOMPARE(int(settings.StopBits), 1);
    QCOMPARE(int(settings.DataBits), 7);
    QVERIFY(settings.EchoBack);
    QVERIFY(!settings.UsbConverter);
    QCOMPARE(settings.ResponseDelay, 30);
    QCOMPARE(settings.TransmissionDelay, 7);
    // These four keep their loaded values, although the baud rate, parity and address fields were
    // set on the screen before the press.
    QCOMPARE(settings.PortIndex, loaded.PortIndex);
    QCOMPARE(settings.BaudIndex, loaded.BaudIndex);
    QCOMPARE(settings.ParityIndex, loaded.ParityIndex);
    QCOMPARE(settings.SlaveAddress, loaded.SlaveAddress);
    // The Response Delay just typed also becomes the watchdog's period, in milliseconds, so the
    // new waits apply to this very command.
    QCOMPARE(tester.window->Timers()->WatchdogTimer()->Interval(), std::chrono::milliseconds(30));
}

void TestTestCommandsPty::portThatFailsToOpenWarnsOnce() {
    SimulatedSlave slave(Link(), NextLog());
    QVERIFY(slave.Start());
    TesterOnLine tester(Link());
    QVERIFY(tester.Show(ResponseDelay));
    TSerialsetup &w = *tester.window;
    // A good command first, so that there is an open port to give up and a sent frame and records
    // to compare with later.
    tester.Press(Button::Read); // Com1 works and stays open
    QVERIFY(tester.port.Open());
    const QString frameBefore = Control<QLabel>(w, "Label_send")->text();
    const std::size_t recordsBefore = w.Session().Records().Size();
    Control<QComboBox>(w, "Comport")->setCurrentIndex(7); // Com8: no such device
    tester.Press(Button::Write10One);
    WindowUnderTest::Settle();
    QCOMPARE(tester.boxes.Texts(), QStringList{PortOpenFailedText});
    // Below the warning, why: the device that is not there, named; the characters that steer
    // the line breaks are not seen.
    const QString absent = tester.home.Path() + QStringLiteral("/absent");
    const QString informative = tester.boxes.Boxes().first().informative;
    // Both characters have no width but sit inside the text, so the path can be searched for only
    // in a copy without them. The breaks are then checked on the original, where they count.
    QString seen = informative;
    seen.remove(QChar(0x200B)).remove(QChar(0x2060));
    QVERIFY2(seen.contains(absent), qPrintable(seen));
    // The path may begin a line, but its root slash never ends one ("/ tmp/...").
    const qsizetype root = informative.indexOf(u'/');
    QVERIFY(root > 0);
    // The first position behind the root slash, and behind the word joiner if one follows it. With
    // the slash at 20 and a joiner at 21 this is 22, so breaks up to 20 pass, those at 21 and 22
    // fail, and the next one allowed is 23.
    const qsizetype afterRoot = root + (informative.at(root + 1) == QChar(0x2060) ? 2 : 1);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, informative);
    // toNextBoundary returns -1 past the end of the text, which ends the loop.
    for (qsizetype at = lines.toNextBoundary(); at > 0; at = lines.toNextBoundary())
        QVERIFY2(at <= root || at > afterRoot,
                 qPrintable(QStringLiteral("a break after the root slash: %1|%2")
                                .arg(informative.left(at), informative.mid(at))));
    lines.setPosition(root);
    QVERIFY2(lines.isAtBoundary(), "no break allowed before the path");
    // Still the one frame of the earlier read: the write was given up before anything was sent,
    // and the link is left offline.
    QCOMPARE(tester.sent.size(), 1);
    QVERIFY(!w.Session().Link().Online());
    QCOMPARE(Control<QLabel>(w, "Label_receive")->text(), QString());
    // The Transmit line keeps the frame that last left; this command's request never did.
    QVERIFY(frameBefore.startsWith(QStringLiteral("01 03 ")));
    QCOMPARE(Control<QLabel>(w, "Label_send")->text(), frameBefore);
    QVERIFY(!w.Lights()->Monitoring());
    QCOMPARE(CommandButtonsEnabled(w), QList<bool>(6, true));
    // The Traffic window keeps the command that did not go out, and why.
    const TrafficStore &records = w.Session().Records();
    QCOMPARE(records.Size(), recordsBefore + 1);
    // EndSequence is one past the newest record, so the refused command is the one before it.
    const TrafficRecord refused = records.At(records.EndSequence() - 1);
    QCOMPARE(refused.cause, TrafficCause::PortOffline);
    QCOMPARE(refused.command, QStringLiteral("write10"));
    QCOMPARE(refused.function, std::uint8_t(0x10));
    QCOMPARE(refused.comNumber, std::uint16_t(8));
    QVERIFY(refused.request.isEmpty() && refused.received.isEmpty());
    QVERIFY2(refused.detail.contains(u"would not open") && refused.detail.contains(absent),
             qPrintable(refused.detail.ToString()));
    // The model wants a store it may change, while the reference here is const, hence the cast.
    // Refresh makes it take up the records already there.
    TrafficModel model(const_cast<TrafficStore *>(&records));
    model.Refresh();
    QCOMPARE(model.rowCount(), static_cast<int>(recordsBefore + 1));
    QVERIFY(model.index(model.rowCount() - 1, TrafficModel::Cause)
                .data()
                .toString()
                .startsWith(u"port-offline: "));

    // Back on Com1, the next command opens without a pause and goes through.
    Control<QComboBox>(w, "Comport")->setCurrentIndex(0);
    // Sent rises from 1 to 2, the two reads; the box count stays at 1, so the earlier failure is
    // not reported again.
    tester.Press(Button::Read);
    QVERIFY(tester.dialogs.isEmpty());
    QCOMPARE(tester.sent.size(), 2);
    QCOMPARE(tester.boxes.Count(), 1);
}

void TestTestCommandsPty::errorDialogNamesTheCause_data() {
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("cause"); // a pattern of how the line below it begins
    QTest::newRow("bad CRC") << QStringList{"--bad-crc"} << "Received CRC does not match!"
                             << "CRC got ";
    QTest::newRow("another slave")
        << QStringList{"--wrong-address"} << "Slave Address returned does not match!"
        << "Slave address got 2, expected 1";
    // The pattern accepts 160.0 to 249.9 ms around the nominal wait of ten ticks of 20 ms, 200 ms,
    // because timers do not fire to the exact millisecond.
    QTest::newRow("silent") << QStringList{"--silent"} << "No message received!"
                            << "No byte within (1[6-9][0-9]|2[0-4][0-9])\\.[0-9] ms \\(Response "
                               "Delay 20\\)";
}

// The error dialog as start-up wires it: the message, and below it the recorder's named cause
// of the attempt that failed, whole.
void TestTestCommandsPty::errorDialogNamesTheCause() {
    QFETCH(QStringList, switches);
    QFETCH(QString, message);
    QFETCH(QString, cause);
    SimulatedSlave slave(Link(), NextLog());
    QVERIFY(slave.Start(switches));
    TesterOnLine tester(Link());
    TERRFORM dialog;
    ConnectErrorDialog(*tester.window, dialog);
    QVERIFY(tester.Show(ResponseDelay));
    QStringList seen; // message, cause line, the dialog's description
    // The texts are read while the dialog is up. Other modal widgets are passed over, so three
    // entries in the list mean that the error form appeared exactly once.
    tester.boxes.onBox = [&seen](QWidget *modal) {
        if (auto *form = qobject_cast<TERRFORM *>(modal))
            seen << form->ErrMes2->text() << form->CauseLine->text()
                 << form->accessibleDescription();
    };
    tester.Press(Button::Read);
    QCOMPARE(tester.boxes.Count(), 1);
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen[0], message);
    // The anchor ties the pattern to the start of the line, and the rest may vary. The comparison
    // with the recorder after it then covers the whole line, so nothing may be cut off or added in
    // the dialog.
    QVERIFY2(QRegularExpression(u'^' + cause).match(seen[1]).hasMatch(), qPrintable(seen[1]));
    QCOMPARE(seen[1], tester.window->Session().Recorder().LastCauseLine());
    // The accessible description has to carry both parts, message first, so that a screen reader
    // gives the cause as well.
    QCOMPARE(seen[2], message + u'\n' + seen[1]);
}

QTEST_MAIN(TestTestCommandsPty)
#include "test_test_commands_pty.moc"
