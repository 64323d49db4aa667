// Leaving the tester: the Close button takes the window over, saves and closes; the close box
// closes without saving.

#include "serial_window_fixture.h"

#include "modbus/master_session.h"

namespace {

// The record most tests start from. Except for MEDIUM, each value differs from the one
// ChangeEverything() leads to (BAUDRATE 3 against 5, ADDRESS 17 against 200, STOPBITS 2 against
// 1), so a field that was not taken over shows up as its old value. Keep the two apart when
// changing either.
const QByteArray StoredBefore = SetupSection(
    "MEDIUM=0\nTYPE=0\nPORT=1\nPARITY=0\nBAUDRATE=3\nADDRESS=17\nSTOPBITS=2\nDATABITS=8\n"
    "ECHOBACK=0\nUSB=0\nRESPONSE_DELAY=250\nTRANSMISSION_DELAY=20\n");

// The user's changes all over the window.
void ChangeEverything(TSerialsetup &w) {
    // Stored as the list index, not the rate: index 5 becomes BAUDRATE=5, as index 3 is the 9600
    // of the stored record.
    Control<QComboBox>(w, "BAUDR")->setCurrentIndex(5);
    Control<QLineEdit>(w, "Address")->setText(QStringLiteral("200"));
    Control<QCheckBox>(w, "USB")->setChecked(true);
    Control<QCheckBox>(w, "ECHOB")->setChecked(true);
    // The parity and stop-bit lists are coupled for a user's selection, not for one made by the
    // program. Both indexes set here therefore stay as given, whatever their order.
    Control<QComboBox>(w, "PARITY")->setCurrentIndex(1);
    // Also stored as the index, counted from 0: PORT=6 is the seventh entry, Com7.
    Control<QComboBox>(w, "Comport")->setCurrentIndex(6);
    // Here the file holds the number itself, not the index: index 0 is stored as STOPBITS=1, and
    // index 1 of DATAFORMAT below as DATABITS=7.
    Control<QComboBox>(w, "STOPBITS")->setCurrentIndex(0);
    Control<QComboBox>(w, "DATAFORMAT")->setCurrentIndex(1);
    Control<QLineEdit>(w, "RESPONSE")->setText(QStringLiteral("400"));
    Control<QLineEdit>(w, "TRANSMIT_DELAY")->setText(QStringLiteral("30"));
    // Selects TYPE=2. The medium buttons are left alone, so MEDIUM stays 0 in the tests that use
    // this function.
    Control<QRadioButton>(w, "RS485L")->setChecked(true);
}

// Goes through a real mouse click, so the button's own wiring is tested too, and then lets pending
// events run before the caller looks at the window or the file. Tests that call SaveAndClose()
// directly skip the button and any change of focus.
void PressClose(WindowUnderTest &t) {
    QTest::mouseClick(Control<QPushButton>(*t.window, "OkBtn"), Qt::LeftButton);
    WindowUnderTest::Settle();
}

} // namespace

// Each test builds its own window on a known settings file, changes fields, leaves by one of the
// ways out, and then reads the file back. The window's session and the fake port show what
// happened besides the saving, and t.boxes collects the message boxes that would otherwise wait
// for a user.
class TestSerialWindowClose : public QObject {
    Q_OBJECT
private slots:
    void closeSavesTheWholeWindow();
    void delaysOutOfRangeBecomeTen_data();
    void delaysOutOfRangeBecomeTen();
    void invalidAddressWarnsRestoresAndStillSaves_data();
    void invalidAddressWarnsRestoresAndStillSaves();
    void validAddressBoundsAreSaved_data();
    void validAddressBoundsAreSaved();
    void linkChoiceComesFromTheRadioButtons();
    void openPortIsClosedBeforeSaving();
    void closeBoxDoesNotSave();
    void closeKeepsAHandEditedFile();
};

void TestSerialWindowClose::closeSavesTheWholeWindow() {
    WindowUnderTest t(StoredBefore);
    QVERIFY(t.ShowActive());
    ChangeEverything(*t.window);
    PressClose(t);
    QVERIFY(!t.window->isVisible());
    QCOMPARE(t.boxes.Count(), 0);
    // Read back from the file, not from the session's record, so the test covers the writing as
    // well as the taking over.
    const QMap<QString, QString> stored = StoredSetup();
    const QMap<QString, QString> expected = {{"MEDIUM", "0"},
                                             {"TYPE", "2"},
                                             {"PORT", "6"},
                                             {"PARITY", "1"},
                                             {"BAUDRATE", "5"},
                                             {"ADDRESS", "200"},
                                             {"STOPBITS", "1"},
                                             {"DATABITS", "7"},
                                             {"ECHOBACK", "1"},
                                             {"USB", "1"},
                                             {"RESPONSE_DELAY", "400"},
                                             {"TRANSMISSION_DELAY", "30"}};
    // Compares the whole map, so a key that is missing or one too many fails as well as a wrong
    // value.
    QCOMPARE(stored, expected);
}

// A response delay is kept from 5 to 2000 and a transmission delay from 0 to 100. Outside its
// range a value becomes 10, and each delay is judged alone: response 3 with transmission 0 is
// stored as 10 and 0.
void TestSerialWindowClose::delaysOutOfRangeBecomeTen_data() {
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("transmission");
    QTest::addColumn<QString>("storedResponse");
    QTest::addColumn<QString>("storedTransmission");
    QTest::newRow("in range") << "5"
                              << "0"
                              << "5"
                              << "0";
    // Both upper bounds belong to the range. The rows with 2001 and 101 are the first values
    // beyond them.
    QTest::newRow("upper bounds") << "2000"
                                  << "100"
                                  << "2000"
                                  << "100";
    QTest::newRow("response 3") << "3"
                                << "0"
                                << "10"
                                << "0";
    QTest::newRow("response 2001") << "2001"
                                   << "0"
                                   << "10"
                                   << "0";
    QTest::newRow("transmission 150") << "5"
                                      << "150"
                                      << "5"
                                      << "10";
    QTest::newRow("transmission 101") << "5"
                                      << "101"
                                      << "5"
                                      << "10";
    // No integer at all: treated like any other unusable value.
    QTest::newRow("empty fields") << ""
                                  << ""
                                  << "10"
                                  << "10";
}

// Saving replaces a bad delay silently, unlike the check on leaving a field, which warns and puts
// the recorded value back. If the focus left the field first, 2001 would turn into the stored 250
// and the replacement by 10 would not be reached.
void TestSerialWindowClose::delaysOutOfRangeBecomeTen() {
    QFETCH(QString, response);
    QFETCH(QString, transmission);
    QFETCH(QString, storedResponse);
    QFETCH(QString, storedTransmission);
    WindowUnderTest t(StoredBefore);
    QVERIFY(t.ShowActive());
    Control<QLineEdit>(*t.window, "RESPONSE")->setText(response);
    Control<QLineEdit>(*t.window, "TRANSMIT_DELAY")->setText(transmission);
    t.window->SaveAndClose(); // as its accelerator would: no field is left first
    QCOMPARE(t.boxes.Count(), 0);
    QCOMPARE(StoredSetup().value("RESPONSE_DELAY"), storedResponse);
    QCOMPARE(StoredSetup().value("TRANSMISSION_DELAY"), storedTransmission);
    // The session's record must hold the same corrected numbers as the file, not the text that was
    // typed.
    const TCommSettings &settings = t.window->Session().Settings();
    QCOMPARE(QString::number(settings.ResponseDelay), storedResponse);
    QCOMPARE(QString::number(settings.TransmissionDelay), storedTransmission);
}

// The values next to the valid range of 1 to 254 on both sides, and a field with no number in it.
void TestSerialWindowClose::invalidAddressWarnsRestoresAndStillSaves_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("0") << "0";
    QTest::newRow("255") << "255";
    QTest::newRow("empty") << "";
}

// Only the address is checked; when it fails, nothing of the window is taken over except the
// link choice, and the record as loaded is saved.
void TestSerialWindowClose::invalidAddressWarnsRestoresAndStillSaves() {
    QFETCH(QString, address);
    WindowUnderTest t(StoredBefore);
    QVERIFY(t.ShowActive());
    ChangeEverything(*t.window);
    // Replaces the valid 200 that ChangeEverything() entered. All other changes stay valid, so the
    // address alone decides the outcome.
    Control<QLineEdit>(*t.window, "Address")->setText(address);
    t.window->SaveAndClose();
    QCOMPARE(t.boxes.Texts(), QStringList{QString::fromLatin1(AddressRangeText)});
    QCOMPARE(t.boxes.Boxes().first().icon, QMessageBox::Warning);
    QCOMPARE(t.beeps, 1);
    // The field goes back to 17, the address of the loaded record, and neither to the 200 set in
    // between nor to a default. The window closes all the same.
    QCOMPARE(Control<QLineEdit>(*t.window, "Address")->text(), QStringLiteral("17"));
    QVERIFY(!t.window->isVisible());
    const QMap<QString, QString> stored = StoredSetup();
    QCOMPARE(stored.value("ADDRESS"), QStringLiteral("17"));
    QCOMPARE(stored.value("BAUDRATE"), QStringLiteral("3"));
    QCOMPARE(stored.value("PORT"), QStringLiteral("1"));
    QCOMPARE(stored.value("USB"), QStringLiteral("0"));
    QCOMPARE(stored.value("RESPONSE_DELAY"), QStringLiteral("250"));
    // The echo box writes the record at once when it is clicked, so its change is saved.
    QCOMPARE(stored.value("ECHOBACK"), QStringLiteral("1"));
    QCOMPARE(stored.value("TYPE"), QStringLiteral("2"));
    // All twelve keys are still written; a failed address check does not shorten the record.
    QCOMPARE(stored.size(), 12);
}

void TestSerialWindowClose::validAddressBoundsAreSaved_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("1") << "1";
    QTest::newRow("254") << "254";
}

void TestSerialWindowClose::validAddressBoundsAreSaved() {
    QFETCH(QString, address);
    WindowUnderTest t(StoredBefore);
    QVERIFY(t.ShowActive());
    Control<QLineEdit>(*t.window, "Address")->setText(address);
    PressClose(t);
    QCOMPARE(t.boxes.Count(), 0);
    QCOMPARE(StoredSetup().value("ADDRESS"), address);
    QVERIFY(!t.window->isVisible());
}

// Stores each medium button as 0 to 3 and each line type button as 0 to 2. A new window is built
// in every pass because SaveAndClose() ends the one before.
void TestSerialWindowClose::linkChoiceComesFromTheRadioButtons() {
    const QList<QPair<const char *, QString>> media = {
        {"SER1", "0"}, {"SER2", "1"}, {"SER3", "2"}, {"SER4", "3"}};
    const QList<QPair<const char *, QString>> types = {
        {"RS232L", "0"}, {"RS422L", "1"}, {"RS485L", "2"}};
    for (int i = 0; i < media.size(); ++i) {
        WindowUnderTest t(StoredBefore);
        QVERIFY(t.ShowActive());
        Control<QRadioButton>(*t.window, media[i].first)->setChecked(true);
        // Three types are spread over four media, so the index wraps: passes 0, 1 and 2 take
        // RS232L, RS422L and RS485L, and pass 3 takes RS232L again.
        const auto &type = types[i % types.size()];
        Control<QRadioButton>(*t.window, type.first)->setChecked(true);
        t.window->SaveAndClose();
        QCOMPARE(StoredSetup().value("MEDIUM"), media[i].second);
        QCOMPARE(StoredSetup().value("TYPE"), type.second);
    }
}

// With a valid address, closing the window also closes an open port, exactly once. The second
// block shows the other path, where the failed address check leaves the link online.
void TestSerialWindowClose::openPortIsClosedBeforeSaving() {
    {
        WindowUnderTest t(StoredBefore);
        QVERIFY(t.ShowActive());
        t.window->Session().Link().Open();
        QVERIFY(t.window->Session().Link().Online());
        t.window->SaveAndClose();
        QCOMPARE(t.port.closeCount, 1);
        QVERIFY(!t.window->Session().Link().Online());
    }
    {
        // An invalid address takes nothing over: the port is left to the program's end.
        WindowUnderTest t(StoredBefore);
        QVERIFY(t.ShowActive());
        t.window->Session().Link().Open();
        Control<QLineEdit>(*t.window, "Address")->setText(QStringLiteral("0"));
        t.window->SaveAndClose();
        QCOMPARE(t.boxes.Count(), 1);
        QCOMPARE(t.port.closeCount, 0);
        QVERIFY(t.window->Session().Link().Online());
    }
}

// The close box must leave the file byte for byte as it was, even though ChangeEverything() ticks
// the echo box, which changes the session's record at once. That change stays in memory.
void TestSerialWindowClose::closeBoxDoesNotSave() {
    QByteArray before;
    {
        WindowUnderTest t(StoredBefore);
        QVERIFY(t.ShowActive());
        // Taken after the window is shown, so the comparison below covers just the changes and the
        // closing.
        before = SettingsFileText();
        ChangeEverything(*t.window);
        // QWidget::close() returns false when the widget refuses to close, so this also proves
        // that no handler held the window back.
        QVERIFY(t.window->close());
        QVERIFY(!t.window->isVisible());
        QCOMPARE(t.boxes.Count(), 0);
        QCOMPARE(SettingsFileText(), before);
        // The next start, in the same settings location, shows the old values.
        TSerialsetup next(
            &t.port, new LinkTimers(new ManualTickTimer, new ManualTickTimer, new ManualTickTimer));
        // Built while t still exists, because the second window uses the same fake port and the
        // same settings location.
        next.show();
        // The values of StoredBefore as the user sees them: address 17, baud index 3 as 9600, and
        // TYPE=0 as the RS232L button.
        QCOMPARE(Control<QLineEdit>(next, "Address")->text(), QStringLiteral("17"));
        QCOMPARE(Control<QComboBox>(next, "BAUDR")->currentText(), QStringLiteral("9600"));
        QVERIFY(Control<QRadioButton>(next, "RS232L")->isChecked());
    }
}

// A technician's file: comments, his own section, a pinned port, a line with a stray quote and
// Windows line ends on some lines. Close rewrites the window's values in their lines and leaves
// every other byte as it was.
void TestSerialWindowClose::closeKeepsAHandEditedFile() {
    // Differs from StoredBefore in form: a remark and a Windows line end after BAUDRATE, blanks
    // around the equals sign of ADDRESS, an unknown key with an open quote in the middle of the
    // section, and no TRANSMISSION_DELAY at all.
    const QByteArray handEdited = "; adapter in cabinet 3\n"
                                  "[PORTS]\n"
                                  "COM7=/dev/serial/by-id/usb-FTDI-if00 ; the blue one\n"
                                  "\n"
                                  "[SETUP]\n"
                                  "; line of the drives in hall B\n"
                                  "MEDIUM=0\nTYPE=0\nPORT=1\nPARITY=0\nBAUDRATE=3 ; 9600\r\n"
                                  "ADDRESS = 17\nNOTE=cabinet \"3\nSTOPBITS=2\nDATABITS=8\n"
                                  "ECHOBACK=0\nUSB=0\nRESPONSE_DELAY=250\n"
                                  "\n"
                                  "[NOTES]\n"
                                  "checked=2026-12-01\n";
    WindowUnderTest t(handEdited);
    QVERIFY(t.ShowActive());
    ChangeEverything(*t.window);
    PressClose(t);
    QVERIFY(!t.window->isVisible());
    // The expected file is derived from the input, so whatever is not replaced here must come back
    // unchanged. The remark after BAUDRATE and the blanks around the ADDRESS sign survive. The
    // missing TRANSMISSION_DELAY is added after the last key of [SETUP], before the blank line,
    // and not at the end of the file.
    const QByteArray expected = QByteArray(handEdited)
                                    .replace("TYPE=0\n", "TYPE=2\n")
                                    .replace("PORT=1\n", "PORT=6\n")
                                    .replace("PARITY=0\n", "PARITY=1\n")
                                    .replace("BAUDRATE=3 ;", "BAUDRATE=5 ;")
                                    .replace("ADDRESS = 17\n", "ADDRESS = 200\n")
                                    .replace("STOPBITS=2\n", "STOPBITS=1\n")
                                    .replace("DATABITS=8\n", "DATABITS=7\n")
                                    .replace("ECHOBACK=0\nUSB=0\nRESPONSE_DELAY=250\n",
                                             "ECHOBACK=1\nUSB=1\nRESPONSE_DELAY=400\n"
                                             "TRANSMISSION_DELAY=30\n");
    // Split into lines so that a failure names the first line that differs. Only the newline is
    // cut off: a carriage return stays in its line and is still compared.
    QCOMPARE(QString::fromUtf8(SettingsFileText()).split(u'\n'),
             QString::fromUtf8(expected).split(u'\n'));
}

QTEST_MAIN(TestSerialWindowClose)
#include "test_serial_window_close.moc"
