// The rules of the tester window's fields: the key filter, the entry checks on entering and
// leaving, the register and data normalisation, the stop-bit and parity coupling, the echo and
// converter check boxes.

#include "link/receive_buffer.h"
#include "modbus/master_session.h"
#include "platform/widgets/link_label.h"
#include "platform/widgets/status_light.h"
#include "platform/widgets/status_light_controller.h"
#include "serial_window_fixture.h"

#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>

namespace {

// Moves the focus as the Tab key would, and lets the checks it starts run.
void TabTo(QWidget *target) {
    // The checks on entering and leaving a field do not run inside setFocus() but shortly after
    // it, so without Settle() a caller would look at boxes and texts too early. Tests that need
    // two moves of the focus before the checks run call setFocus() themselves.
    target->setFocus(Qt::TabFocusReason);
    WindowUnderTest::Settle();
}

// For names that come from a data row. findChild() gives null for an unknown name and the callers
// use the result unchecked, so a row must name an existing line edit.
QLineEdit *Field(TSerialsetup &w, const QString &name) {
    return w.findChild<QLineEdit *>(name);
}

} // namespace

// Each test builds a window of its own and drives it as a user would, by focus, keys and mouse.
// The results are read from the fields, from the session's record, from t.boxes, which collects
// the message boxes, and from t.beeps, which counts the warning sounds. A warning counts as right
// when it comes once, so many tests wait a little longer and count again.
class TestSerialWindowFields : public QObject {
    Q_OBJECT
private slots:
    void keyFilter_data();
    void keyFilter();
    void contextMenuPasteIsNotFiltered();
    void entryCheckOnLeaving_data();
    void entryCheckOnLeaving();
    void entryCheckOnEntering();
    void leavingForAButtonOrAListChecksOnce();
    void storedAddressZeroWarnsOnceOnEntering();
    void quickPassThroughWarnsOnce();
    void failingChecksWarnOneAtATime();
    void restoreTouchesOnlyTheCheckedField();
    void acceleratorRunsWithoutLeavingTheField();
    void registerNormalisation_data();
    void registerNormalisation();
    void stopBitsAndParityCoupling_data();
    void stopBitsAndParityCoupling();
    void programSelectionDoesNotCouple();
    void echoBoxFollowsIntoRecord();
    void converterBoxRunsUsbClick();
    void receivedBytesReachTheBuffer();
    void lightsShowPortActivityWhileMonitoring();
    void webLinkOpensTheMakersAddress();
};

// Digits and Backspace edit the text. Other characters and the editing shortcuts are refused with
// one beep, and keys that only move the cursor pass in silence.
void TestSerialWindowFields::keyFilter_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expected"); // the field's text after the key, from "12"
    QTest::addColumn<int>("beeps");

    const int none = Qt::NoModifier;
    const int control = Qt::ControlModifier;
    // The cursor stands behind "12", so an accepted 7 gives "127" and Backspace gives "1".
    QTest::newRow("digit 7") << int(Qt::Key_7) << none << "127" << 0;
    QTest::newRow("digit 0") << int(Qt::Key_0) << none << "120" << 0;
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << "1" << 0;
    QTest::newRow("letter a") << int(Qt::Key_A) << none << "12" << 1;
    QTest::newRow("minus") << int(Qt::Key_Minus) << none << "12" << 1;
    QTest::newRow("point") << int(Qt::Key_Period) << none << "12" << 1;
    QTest::newRow("blank") << int(Qt::Key_Space) << none << "12" << 1;
    QTest::newRow("enter") << int(Qt::Key_Return) << none << "12" << 1;
    QTest::newRow("escape") << int(Qt::Key_Escape) << none << "12" << 1;
    // The clipboard, select-all and undo shortcuts are refused like letters, although they would
    // put no character of their own into the field.
    QTest::newRow("ctrl+c") << int(Qt::Key_C) << control << "12" << 1;
    QTest::newRow("ctrl+v") << int(Qt::Key_V) << control << "12" << 1;
    QTest::newRow("ctrl+x") << int(Qt::Key_X) << control << "12" << 1;
    QTest::newRow("ctrl+a") << int(Qt::Key_A) << control << "12" << 1;
    QTest::newRow("ctrl+z") << int(Qt::Key_Z) << control << "12" << 1;
    // The second common shortcut for pasting, which must not be a way round the refusal of Ctrl+V.
    QTest::newRow("shift+insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << "12" << 1;
    QTest::newRow("cursor left") << int(Qt::Key_Left) << none << "12" << 0;
    QTest::newRow("home") << int(Qt::Key_Home) << none << "12" << 0;
    // At the end of the text there is nothing to delete, so this row shows only that the key is
    // let through without a beep.
    QTest::newRow("delete at the end") << int(Qt::Key_Delete) << none << "12" << 0;
}

// Runs one key through all six number fields, since each must have the filter.
void TestSerialWindowFields::keyFilter() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, expected);
    QFETCH(int, beeps);
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    // Makes a paste that slipped through visible as "1299", and a copy or cut that slipped through
    // as a changed clipboard.
    QApplication::clipboard()->setText(QStringLiteral("99"));
    for (const char *name :
         {"Address", "RESPONSE", "TRANSMIT_DELAY", "REGISTER", "DATAREG", "DATAREG2"}) {
        QLineEdit *field = Field(*t.window, QString::fromLatin1(name));
        field->setText(QStringLiteral("12"));
        field->setCursorPosition(2);
        // The count is taken per field, so it starts again at 0 for each; otherwise the second
        // field would already see two beeps.
        t.beeps = 0;
        QTest::keyClick(field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // QVERIFY2 with the field's name instead of QCOMPARE, because the row's name alone does
        // not tell which of the six fields failed.
        QVERIFY2(field->text() == expected, name);
        QVERIFY2(t.beeps == beeps, name);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("99"));
    }
    QCOMPARE(t.boxes.Count(), 0);
}

// The filter acts on key presses only. A paste from the context menu arrives without one, so
// letters can get into a field this way, and the checks on leaving have to cope with them.
void TestSerialWindowFields::contextMenuPasteIsNotFiltered() {
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    TabTo(Control<QLineEdit>(*t.window, "DATAREG"));
    Control<QLineEdit>(*t.window, "DATAREG")->clear();
    QApplication::clipboard()->setText(QStringLiteral("4x"));
    // createStandardContextMenu() hands the menu over to the caller, so it has to be deleted here.
    std::unique_ptr<QMenu> menu(
        Control<QLineEdit>(*t.window, "DATAREG")->createStandardContextMenu());
    QAction *paste = nullptr;
    // The entry's text can hold an ampersand for the mnemonic and the shortcut after the word, so
    // the ampersand is removed and only the beginning is compared.
    for (QAction *action : menu->actions())
        if (action->text().remove(u'&').startsWith(QLatin1String("Paste")))
            paste = action;
    QVERIFY(paste);
    paste->trigger();
    QCOMPARE(Control<QLineEdit>(*t.window, "DATAREG")->text(), QStringLiteral("4x"));
    QCOMPARE(t.beeps, 0);
}

// Rows sit on and next to each bound: 1 to 254 for the address, 5 to 2000 for the response delay,
// and up to 100 for the transmission delay. A passing row expects the typed text to stay; a
// failing one expects the stored value.
void TestSerialWindowFields::entryCheckOnLeaving_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: the check passes
    QTest::addColumn<QString>("after");

    // The range as a number the user can read, not the name of a constant.
    const QString address = QStringLiteral("Address ranges from 1 - 254");
    const QString response = QString::fromLatin1(ResponseRangeText);
    const QString transmit = QString::fromLatin1(TransmissionRangeText);
    // The stored record holds address 17, response delay 250, transmission delay 20.
    QTest::newRow("address 255") << "Address"
                                 << "255" << address << "17";
    QTest::newRow("address 0") << "Address"
                               << "0" << address << "17";
    QTest::newRow("address empty") << "Address"
                                   << "" << address << "17";
    QTest::newRow("address 1") << "Address"
                               << "1"
                               << ""
                               << "1";
    QTest::newRow("address 254") << "Address"
                                 << "254"
                                 << ""
                                 << "254";
    QTest::newRow("response 4") << "RESPONSE"
                                << "4" << response << "250";
    QTest::newRow("response 2001") << "RESPONSE"
                                   << "2001" << response << "250";
    QTest::newRow("response empty") << "RESPONSE"
                                    << "" << response << "250";
    QTest::newRow("response 5") << "RESPONSE"
                                << "5"
                                << ""
                                << "5";
    QTest::newRow("response 2000") << "RESPONSE"
                                   << "2000"
                                   << ""
                                   << "2000";
    QTest::newRow("transmission 101") << "TRANSMIT_DELAY"
                                      << "101" << transmit << "20";
    QTest::newRow("transmission 100") << "TRANSMIT_DELAY"
                                      << "100"
                                      << ""
                                      << "100";
    QTest::newRow("transmission 0") << "TRANSMIT_DELAY"
                                    << "0"
                                    << ""
                                    << "0";
    // Unlike the other two fields, an empty transmission delay passes here and stays empty. It is
    // settled only when the window is saved, where it becomes 10.
    QTest::newRow("transmission empty") << "TRANSMIT_DELAY"
                                        << ""
                                        << ""
                                        << "";
}

// Enters the field while its value is good, spoils the text, and leaves for REGISTER. A failing
// row must give one box and one beep and put the recorded value back: 255 in the address field
// becomes 17 again.
void TestSerialWindowFields::entryCheckOnLeaving() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, after);
    WindowUnderTest t(SetupSection("ADDRESS=17\nRESPONSE_DELAY=250\nTRANSMISSION_DELAY=20\n"));
    QVERIFY(t.ShowActive());
    const TCommSettings &settings = t.window->Session().Settings();
    // A copy on purpose: settings refers to the live record, so comparing it with itself later
    // would prove nothing.
    const TCommSettings before = settings;
    QLineEdit *edit = Field(*t.window, field);
    TabTo(edit);
    // Entering a field with a good value gives no warning, so any box counted below comes from
    // leaving it.
    QCOMPARE(t.boxes.Count(), 0);
    edit->setText(text);
    TabTo(Control<QLineEdit>(*t.window, "REGISTER"));

    const bool warns = !message.isEmpty();
    QCOMPARE(t.boxes.Count(), warns ? 1 : 0);
    QCOMPARE(t.beeps, warns ? 1 : 0);
    if (warns) {
        QCOMPARE(t.boxes.Boxes().first().text, message);
        QCOMPARE(t.boxes.Boxes().first().icon, QMessageBox::Warning);
    }
    QCOMPARE(edit->text(), after);
    // No check writes the record.
    QCOMPARE(settings.SlaveAddress, before.SlaveAddress);
    QCOMPARE(settings.ResponseDelay, before.ResponseDelay);
    QCOMPARE(settings.TransmissionDelay, before.TransmissionDelay);
    // The box closing gives the focus back without entering the field again.
    WindowUnderTest::Settle();
    QCOMPARE(t.boxes.Count(), warns ? 1 : 0);
    // The focus stays where the user went. A failed check does not pull it back to the field that
    // was corrected.
    QCOMPARE(QApplication::focusWidget(), Control<QLineEdit>(*t.window, "REGISTER"));
}

// A field whose text went out of range while the focus was elsewhere warns on entering.
void TestSerialWindowFields::entryCheckOnEntering() {
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    TabTo(Control<QLineEdit>(*t.window, "REGISTER"));
    // Setting the text from the program starts no check. The bad value waits until the focus comes
    // to the field.
    Control<QLineEdit>(*t.window, "RESPONSE")->setText(QStringLiteral("3000"));
    TabTo(Control<QLineEdit>(*t.window, "RESPONSE"));
    QCOMPARE(t.boxes.Texts(), QStringList{QString::fromLatin1(ResponseRangeText)});
    // No settings were given to this window, so the value put back is the default response delay
    // of 10.
    QCOMPARE(Control<QLineEdit>(*t.window, "RESPONSE")->text(), QStringLiteral("10"));
    QCOMPARE(QApplication::focusWidget(), Control<QLineEdit>(*t.window, "RESPONSE"));
    WindowUnderTest::Settle();
    QCOMPARE(t.boxes.Count(), 1);
}

// Leaves a bad address for a button, a list and another field in turn. Each must bring one
// warning, whatever the new widget does with the mouse press.
void TestSerialWindowFields::leavingForAButtonOrAListChecksOnce() {
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    QSignalSpy clicks(Control<QPushButton>(*t.window, "TestCom"), &QPushButton::clicked);
    for (QWidget *target : std::initializer_list<QWidget *>{
             Control<QPushButton>(*t.window, "TestCom"), Control<QComboBox>(*t.window, "BAUDR"),
             Control<QLineEdit>(*t.window, "TRANSMIT_DELAY")}) {
        t.boxes.Clear();
        TabTo(Control<QLineEdit>(*t.window, "Address"));
        Control<QLineEdit>(*t.window, "Address")->setText(QStringLiteral("300"));
        // Press and release are sent apart so that the check and its box come between them, as
        // they do for a user. A single mouseClick() would finish before the check had run.
        QTest::mousePress(target, Qt::LeftButton);
        WindowUnderTest::Settle();
        QTest::mouseRelease(target, Qt::LeftButton);
        WindowUnderTest::Settle();
        QCOMPARE(t.boxes.Texts(), QStringList{QString::fromLatin1(AddressRangeText)});
        QCOMPARE(Control<QLineEdit>(*t.window, "Address")->text(), QStringLiteral("1"));
        // The press can open the baud rate list. Its popup would take the mouse and keys of the
        // next pass, so it is closed here.
        if (QApplication::activePopupWidget())
            QApplication::activePopupWidget()->close();
    }
    // The box took the press away from the button: as on the desktop, no click follows.
    QCOMPARE(clicks.count(), 0);
}

// The record is loaded as it stands, even with an address below the range. The check then puts
// back the recorded value, which is 0 again and still fails. This must end after one warning
// instead of warning over and over.
void TestSerialWindowFields::storedAddressZeroWarnsOnceOnEntering() {
    WindowUnderTest t(SetupSection("ADDRESS=0\n"));
    QVERIFY(t.ShowActive());
    // Moves the focus away first, so that the click below really enters the address field.
    TabTo(Control<QLineEdit>(*t.window, "REGISTER"));
    QCOMPARE(Control<QLineEdit>(*t.window, "Address")->text(), QStringLiteral("0"));
    QTest::mouseClick(Control<QLineEdit>(*t.window, "Address"), Qt::LeftButton);
    WindowUnderTest::Settle();
    // Leaves time for a second warning that comes late, which the count below would then show.
    QTest::qWait(100);
    QCOMPARE(t.boxes.Texts(), QStringList{QString::fromLatin1(AddressRangeText)});
    QCOMPARE(t.beeps, 1);
    QCOMPARE(Control<QLineEdit>(*t.window, "Address")->text(), QStringLiteral("0"));
    QCOMPARE(QApplication::focusWidget(), Control<QLineEdit>(*t.window, "Address"));
    QCOMPARE(t.window->Session().Settings().SlaveAddress, 0);
}

// Tabbing into the field and out again before the first check has run checks it once.
void TestSerialWindowFields::quickPassThroughWarnsOnce() {
    WindowUnderTest t(SetupSection("ADDRESS=0\n"));
    QVERIFY(t.ShowActive());
    TabTo(Control<QCheckBox>(*t.window, "ECHOB"));
    // Both moves happen before any event runs, so entering and leaving the field are both waiting
    // when Settle() starts. Using TabTo() here would let the first check finish and lose the case.
    Control<QLineEdit>(*t.window, "Address")->setFocus(Qt::TabFocusReason);
    Control<QLineEdit>(*t.window, "TRANSMIT_DELAY")->setFocus(Qt::TabFocusReason);
    WindowUnderTest::Settle();
    QCOMPARE(t.boxes.Texts(), QStringList{QString::fromLatin1(AddressRangeText)});
    QCOMPARE(t.beeps, 1);
    QCOMPARE(QApplication::focusWidget(), Control<QLineEdit>(*t.window, "TRANSMIT_DELAY"));
}

// Leaving a bad response delay for the address field, whose stored value is 0, fails two
// checks: the address warning opens only once the response delay's box has closed and its
// field has been put back, in the order the focus moved.
void TestSerialWindowFields::failingChecksWarnOneAtATime() {
    WindowUnderTest t(SetupSection("ADDRESS=0\nRESPONSE_DELAY=250\n"));
    QVERIFY(t.ShowActive());
    TabTo(Control<QLineEdit>(*t.window, "RESPONSE"));
    QCOMPARE(t.boxes.Count(), 0);
    Control<QLineEdit>(*t.window, "RESPONSE")->setText(QStringLiteral("4"));
    int mostBoxesShown = 0;
    QStringList responseAtBox;
    // Called as a box comes up. It counts the message boxes visible at that moment and notes the
    // text of the response field, which shows later whether the boxes overlapped and whether the
    // first field had been put back.
    t.boxes.onBox = [&](QWidget *) {
        int shown = 0;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(window) && window->isVisible())
                ++shown;
        mostBoxesShown = std::max(mostBoxesShown, shown);
        responseAtBox << Control<QLineEdit>(*t.window, "RESPONSE")->text();
    };
    TabTo(Control<QLineEdit>(*t.window, "Address"));
    WindowUnderTest::Settle();
    QTest::qWait(100);
    QCOMPARE(t.boxes.Texts(), (QStringList{QString::fromLatin1(ResponseRangeText),
                                           QString::fromLatin1(AddressRangeText)}));
    QCOMPARE(mostBoxesShown, 1);
    // At the first box the field still holds the bad 4, so the text is put back after the box
    // closes and not before. At the second box it is 250 already, so the first check was complete.
    QCOMPARE(responseAtBox, (QStringList{QStringLiteral("4"), QStringLiteral("250")}));
    QCOMPARE(t.beeps, 2);
    QCOMPARE(Control<QLineEdit>(*t.window, "RESPONSE")->text(), QStringLiteral("250"));
    QCOMPARE(Control<QLineEdit>(*t.window, "Address")->text(), QStringLiteral("0"));
    QCOMPARE(QApplication::focusWidget(), Control<QLineEdit>(*t.window, "Address"));
}

// After picking 19200 and failing the address check, only the address is restored.
void TestSerialWindowFields::restoreTouchesOnlyTheCheckedField() {
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    // Three changes wait in the window at once. The baud rate and the response delay of 77 are
    // valid and have not reached the record, so putting back the whole record would lose them.
    Control<QComboBox>(*t.window, "BAUDR")->setCurrentIndex(4);
    Control<QLineEdit>(*t.window, "RESPONSE")->setText(QStringLiteral("77"));
    TabTo(Control<QLineEdit>(*t.window, "TRANSMIT_DELAY"));
    // 101 is one above the bound, so leaving for the address field fails this check. The address
    // holds its default and passes on entering, which is why one box is expected.
    Control<QLineEdit>(*t.window, "TRANSMIT_DELAY")->setText(QStringLiteral("101"));
    TabTo(Control<QLineEdit>(*t.window, "Address"));
    QCOMPARE(t.boxes.Count(), 1);
    // Back to 0, the default transmission delay of a window without stored settings.
    QCOMPARE(Control<QLineEdit>(*t.window, "TRANSMIT_DELAY")->text(), QStringLiteral("0"));
    QCOMPARE(Control<QLineEdit>(*t.window, "RESPONSE")->text(), QStringLiteral("77"));
    QCOMPARE(Control<QComboBox>(*t.window, "BAUDR")->currentText(), QStringLiteral("19200"));
}

// An accelerator runs its button without moving the focus, so no check runs first.
void TestSerialWindowFields::acceleratorRunsWithoutLeavingTheField() {
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    // Slave 1 answers the read of register 0 with 42.
    t.port.onSend = [&t](const QByteArray &) {
        // The Modbus RTU frame byte by byte: slave 01, function 03, 02 data bytes, the value 00
        // 2A, which is 42, and two bytes of CRC.
        t.port.Deliver(QByteArray::fromHex("010302002A399B"));
    };
    QSignalSpy clicks(Control<QPushButton>(*t.window, "TestCom"), &QPushButton::clicked);
    TabTo(Control<QLineEdit>(*t.window, "RESPONSE"));
    // 4 is below the lower bound of 5, so any check on leaving the field would warn and replace
    // it. That the text is still 4 at the end, with no box, proves that none ran.
    Control<QLineEdit>(*t.window, "RESPONSE")->setText(QStringLiteral("4"));
    QTest::keyClick(Control<QLineEdit>(*t.window, "RESPONSE"), Qt::Key_R, Qt::AltModifier);
    // The shortcut and the reply are handled in the event loop, so both this click and the value
    // in DATAREG are waited for.
    QTRY_COMPARE(clicks.count(), 1);
    QTRY_COMPARE(Control<QLineEdit>(*t.window, "DATAREG")->text(), QStringLiteral("42"));
    WindowUnderTest::Settle();
    QCOMPARE(t.boxes.Count(), 0);
    QCOMPARE(t.beeps, 0);
    QCOMPARE(QApplication::focusWidget(), Control<QLineEdit>(*t.window, "RESPONSE"));
    QCOMPARE(Control<QLineEdit>(*t.window, "RESPONSE")->text(), QStringLiteral("4"));
}

// The number at the start of the text is read, rounded with halves going up, and held within 0 to
// 65535. Only a result above the range warns; text without a number and negative values become 0
// in silence.
void TestSerialWindowFields::registerNormalisation_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("warns"); // a value above the range is cut down: the user hears it
    QTest::newRow("70000") << "70000"
                           << "65535" << true;
    QTest::newRow("65535") << "65535"
                           << "65535" << false;
    QTest::newRow("65535.4") << "65535.4"
                             << "65535" << false;
    // The limit is applied after rounding: 65535.5 becomes 65536 and is cut down with a warning,
    // while 65535.4 above rounds to 65535 and is simply accepted.
    QTest::newRow("65535.5 rounds above") << "65535.5"
                                          << "65535" << true;
    // Half goes up here too: 65534.5 gives 65535, which is still in range, so no warning.
    QTest::newRow("65534.5") << "65534.5"
                             << "65535" << false;
    QTest::newRow("00012") << "00012"
                           << "12" << false;
    QTest::newRow("empty") << ""
                           << "0" << false;
    QTest::newRow("letters") << "abc"
                             << "0" << false;
    QTest::newRow("12.5 rounds up") << "12.5"
                                    << "13" << false;
    QTest::newRow("12.49 rounds down") << "12.49"
                                       << "12" << false;
    QTest::newRow("0.5") << "0.5"
                         << "1" << false;
    QTest::newRow("point first") << ".7"
                                 << "1" << false;
    QTest::newRow("negative") << "-3"
                              << "0" << false;
    QTest::newRow("small negative") << "-0.4"
                                    << "0" << false;
    // Reading stops at the first character that cannot belong to the number, and the rest is
    // dropped.
    QTest::newRow("number then letters") << "12abc"
                                         << "12" << false;
    QTest::newRow("leading blanks") << "  7"
                                    << "7" << false;
    // Far too large for any built-in integer type. It must end at the upper limit like 70000 and
    // not wrap round to some smaller value.
    QTest::newRow("huge") << "123456789012345678901234567890"
                          << "65535" << true;
}

// setText() does not pass the key filter, so points, signs and letters reach the fields as they
// would by a paste. Each field is left for the Close button, which only gets the focus and is not
// pressed.
void TestSerialWindowFields::registerNormalisation() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(bool, warns);
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    QStringList warnings;
    for (QLineEdit *field :
         {Control<QLineEdit>(*t.window, "REGISTER"), Control<QLineEdit>(*t.window, "DATAREG"),
          Control<QLineEdit>(*t.window, "DATAREG2")}) {
        TabTo(field);
        field->setText(text);
        TabTo(Control<QPushButton>(*t.window, "OkBtn"));
        QCOMPARE(field->text(), expected);
        // Collects the boxes expected in the order the fields are visited: one with the register
        // wording, then two with the data wording.
        if (warns)
            warnings << (field->objectName() == u"REGISTER"
                             ? QStringLiteral("Register ranges from 0 - 65535")
                             : QStringLiteral("Data ranges from 0 - 65535"));
    }
    // One beep for each of the three fields, and none when the value was merely rounded or tidied
    // up.
    QCOMPARE(t.beeps, warns ? 3 : 0);
    QCOMPARE(t.boxes.Texts(), warnings);
}

// All numbers are list indexes: stop bits 0 is one and 1 is two; parity 0 is none, 1 odd and 2
// even. The rule pairs one stop bit with a parity and two stop bits with none; with 8 data bits
// either pair makes a character of 11 bits.
void TestSerialWindowFields::stopBitsAndParityCoupling_data() {
    QTest::addColumn<QString>("list"); // the list the user selects in
    QTest::addColumn<int>("stopBits"); // the selections before
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("choice"); // the user's selection
    QTest::addColumn<int>("stopBitsAfter");
    QTest::addColumn<int>("parityAfter");

    // Choosing one stop bit selects even parity, even though odd was set and would have fitted as
    // well.
    QTest::newRow("1 stop bit while odd") << "STOPBITS" << 1 << 1 << 0 << 0 << 2;
    QTest::newRow("2 stop bits") << "STOPBITS" << 0 << 2 << 1 << 1 << 0;
    QTest::newRow("odd parity") << "PARITY" << 1 << 0 << 1 << 0 << 1;
    // The cursor keys pass over odd on the way from none to even, so the coupling runs twice and
    // must give the same stop bits both times.
    QTest::newRow("even parity") << "PARITY" << 1 << 0 << 2 << 0 << 2;
    QTest::newRow("no parity") << "PARITY" << 0 << 2 << 0 << 1 << 0;
}

// Sets the lists from the program, lets the user choose in one of them by cursor keys, and checks
// both afterwards. The starting pair may break the rule, such as two stop bits with odd parity,
// because selections made by the program are not coupled.
void TestSerialWindowFields::stopBitsAndParityCoupling() {
    QFETCH(QString, list);
    QFETCH(int, stopBits);
    QFETCH(int, parity);
    QFETCH(int, choice);
    QFETCH(int, stopBitsAfter);
    QFETCH(int, parityAfter);
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    TSerialsetup &w = *t.window;
    Control<QComboBox>(w, "STOPBITS")->setCurrentIndex(stopBits);
    Control<QComboBox>(w, "PARITY")->setCurrentIndex(parity);
    QComboBox *chosen = w.findChild<QComboBox *>(list);
    TabTo(chosen);
    // The user steps to the item with the cursor keys, as the list takes them.
    while (chosen->currentIndex() != choice)
        QTest::keyClick(chosen, chosen->currentIndex() < choice ? Qt::Key_Down : Qt::Key_Up);
    if (chosen->currentIndex() == (list == QLatin1String("STOPBITS") ? stopBits : parity))
        emit chosen->activated(choice); // already shown: the user picks it from the list again
    QCOMPARE(Control<QComboBox>(w, "STOPBITS")->currentIndex(), stopBitsAfter);
    QCOMPARE(Control<QComboBox>(w, "PARITY")->currentIndex(), parityAfter);
}

// The coupling belongs to the user's choice. If it also ran on setCurrentIndex(), loading a record
// would change the pair that was stored.
void TestSerialWindowFields::programSelectionDoesNotCouple() {
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    Control<QComboBox>(*t.window, "PARITY")->setCurrentIndex(1);
    Control<QComboBox>(*t.window, "STOPBITS")->setCurrentIndex(0);
    // A user's choice of one stop bit would have made this 2, even parity. Likewise, choosing no
    // parity by hand would move the stop bits below to index 1.
    QCOMPARE(Control<QComboBox>(*t.window, "PARITY")->currentIndex(), 1);
    Control<QComboBox>(*t.window, "PARITY")->setCurrentIndex(0);
    QCOMPARE(Control<QComboBox>(*t.window, "STOPBITS")->currentIndex(), 0);
}

void TestSerialWindowFields::echoBoxFollowsIntoRecord() {
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    // A reference to the live record, so the checks after each click see the new state without
    // asking the session again.
    const TCommSettings &settings = t.window->Session().Settings();
    QVERIFY(!settings.EchoBack);
    QTest::mouseClick(Control<QCheckBox>(*t.window, "ECHOB"), Qt::LeftButton);
    QVERIFY(Control<QCheckBox>(*t.window, "ECHOB")->isChecked());
    QVERIFY(settings.EchoBack);
    QVERIFY(
        !t.window->Session().EchoSuppression()); // follows only at the next test or Close command
    QTest::mouseClick(Control<QCheckBox>(*t.window, "ECHOB"), Qt::LeftButton);
    QVERIFY(!settings.EchoBack);
}

// With the port open, each change of the box discards what waits in both directions, whether it
// comes from the mouse or from the program. The counters follow the steps: 0 while closed, 1 after
// the click that clears the box, 2 after it is set again, and still 2 when nothing changes.
void TestSerialWindowFields::converterBoxRunsUsbClick() {
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    Control<QCheckBox>(*t.window, "USB")->setChecked(true); // port closed: nothing to discard
    QCOMPARE(t.port.flushInCount, 0);
    t.window->Session().Link().Open();
    QTest::mouseClick(Control<QCheckBox>(*t.window, "USB"), Qt::LeftButton);
    QCOMPARE(t.port.flushInCount, 1);
    QCOMPARE(t.port.flushOutCount, 1);
    Control<QCheckBox>(*t.window, "USB")
        ->setChecked(true); // set from the program to a new state: the same handler
    QCOMPARE(t.port.flushInCount, 2);
    Control<QCheckBox>(*t.window, "USB")->setChecked(true); // no change, no event
    QCOMPARE(t.port.flushInCount, 2);
}

void TestSerialWindowFields::receivedBytesReachTheBuffer() {
    WindowUnderTest t;
    ReceiveBuffer &buffer = t.window->Session().Buffer();
    // Starts from an empty buffer, so the count of 3 below belongs to the delivered bytes alone.
    buffer.Clear();
    t.port.Deliver(QByteArray("\x01\x03\x02", 3));
    // The bytes arrive through the event loop and not inside Deliver(), so the count is waited
    // for. The window need not be shown for this.
    QTRY_COMPARE(buffer.count, 3);
    QVERIFY(buffer.dataArrived);
    // Positions count from 0, so 1 is the second byte delivered.
    QCOMPARE(buffer.Byte(1), std::uint8_t{0x03});
}

// The lights follow the port only while monitoring is on. The same byte is therefore queued twice,
// first without an effect and then with one.
void TestSerialWindowFields::lightsShowPortActivityWhileMonitoring() {
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    t.port.SetOpen(true);
    t.port.QueueBytes(QByteArray(1, '\x01'));
    QVERIFY(!Control<StatusLight>(*t.window, "TXLIGHT")->Lit());
    t.window->Lights()->SetMonitoring(true);
    t.port.QueueBytes(QByteArray(1, '\x01'));
    QVERIFY(Control<StatusLight>(*t.window, "TXLIGHT")->Lit());
    t.port.Deliver(QByteArray(1, '\x01'));
    // Received bytes are noticed in the event loop, so this light is waited for, while the sending
    // light is lit as soon as the byte is queued.
    QTRY_VERIFY(Control<StatusLight>(*t.window, "RXLIGHT")->Lit());
    // Switching monitoring off puts out both lights at once, including one that has just been lit.
    t.window->Lights()->SetMonitoring(false);
    QVERIFY(!Control<StatusLight>(*t.window, "TXLIGHT")->Lit());
    QVERIFY(!Control<StatusLight>(*t.window, "RXLIGHT")->Lit());
}

void TestSerialWindowFields::webLinkOpensTheMakersAddress() {
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    QList<QUrl> opened;
    // Takes the place of the label's opener and notes the address, so the click can be checked
    // without starting a browser.
    Control<LinkLabel>(*t.window, "URL")->SetOpener([&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    QTest::mouseClick(Control<LinkLabel>(*t.window, "URL"), Qt::LeftButton);
    // Comparing the whole list proves both the address and that one click opens it once.
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://www.quillonex.example"))});
}

// Supplies main() and runs the private slots. A slot whose name ends in _data is not a test
// itself; it fills the rows for the slot of the same name, which then runs once per row.
QTEST_MAIN(TestSerialWindowFields)
#include "test_serial_window_fields.moc"
