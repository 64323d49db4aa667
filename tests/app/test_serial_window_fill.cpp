// The tester window as it comes up: its layout, and how its first showing fills it from the
// stored settings.

#include "serial_window_fixture.h"

#include "link/link_host.h"
#include "modbus/engine_host.h"
#include "modbus/master_session.h"
#include "platform/widgets/link_label.h"
#include "platform/widgets/status_light.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>

// Checks the tester window through a fresh WindowUnderTest in each test, so no test depends on
// what another left behind. Some tests pass stored settings to the fixture; the window takes them
// over when it is shown and activated, and the test then reads the controls back by object name.
// Tests of layout or captions alone skip the showing, since construction already settles those.
// Tests that ask about visibility, focus or the filled values must bring the window up first. The
// last part drives the window through the host interfaces of its session and looks at the labels,
// answers and message boxes that result.
class TestSerialWindowFill : public QObject {
    Q_OBJECT
private slots:
    void firstShowFillsFromStore_data();
    void firstShowFillsFromStore();
    void fillingNeverCouplesTheLists();
    void fillingTicksOneRadioButtonOfEachGroup();
    void frameTextsAndDataFieldsStartAsWritten();
    void activationRefillsOnceOnly();
    void windowIsFixedAndCentred();
    void groupsStandWhereTheyBelong();
    void hiddenControlsStayUnreachable();
    void scanButtonsShowInTheAddressGroup();
    void tabOrderFollowsTheGroups();
    void captionsHintsAndItems();
    void noCaptionIsClipped();
    void servesTheLinkAndTheEngine();
    void listsDropDownThreeRows();
};

// Supplies the rows for firstShowFillsFromStore. The first column is the stored text handed to the
// window, the others are what the controls should then show. QFETCH finds a column by its name and
// type, so a change here has to be made there too, and each row must stream its values in the
// order in which the columns are added.
void TestSerialWindowFill::firstShowFillsFromStore_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("stopBits");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<QString>("dataFormat");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("transmit");
    QTest::addColumn<bool>("usb");
    QTest::addColumn<bool>("echo");

    // An empty store gives the defaults, and these are not simply zeros: 9600 is the fourth rate
    // in the list, the stop bits are two, the address is 1 and the response delay is 10.
    QTest::newRow("first run") << QByteArray() << "Com1"
                               << "9600"
                               << "2 Stop Bits"
                               << "No Parity"
                               << "8 Bits"
                               << "1"
                               << "10"
                               << "0" << false << false;
    // PORT, BAUDRATE and PARITY are positions counted from 0, while STOPBITS and DATABITS are the
    // counts themselves. So PORT=4 shows "Com5" and BAUDRATE=5 the sixth rate, "38400", but
    // STOPBITS=1 shows "1 Stop Bit" and DATABITS=7 shows "7 Bits". Every value differs from the
    // first-run one, so a key that was not read would show up.
    QTest::newRow("everything stored")
        << SetupSection("PORT=4\nBAUDRATE=5\nPARITY=1\nSTOPBITS=1\nDATABITS=7\nADDRESS=17\n"
                        "RESPONSE_DELAY=250\nTRANSMISSION_DELAY=20\nECHOBACK=1\nUSB=1\n")
        << "Com5"
        << "38400"
        << "1 Stop Bit"
        << "Odd Parity"
        << "7 Bits"
        << "17"
        << "250"
        << "20" << true << true;
    // Out-of-range values leave their fields at 0: the lists show their first items, the
    // address field 0, and a data-bit count of 0 shows "8 Bits".
    QTest::newRow("out of range")
        << SetupSection("STOPBITS=3\nADDRESS=255\nBAUDRATE=8\nDATABITS=5\nPORT=-1\n"
                        "RESPONSE_DELAY=3\nTRANSMISSION_DELAY=101\n")
        << "Com1"
        << "1200"
        << "1 Stop Bit"
        << "No Parity"
        << "8 Bits"
        << "0"
        << "10"
        << "0" << false << false;
    // The largest delays are still accepted: 2000 and 100 stay as stored, whereas the row before
    // shows a transmission delay of 101 turned into 0 and a response delay of 3 into 10. A stored
    // address of 0 is kept too and is not taken for a missing one, which would show 1. Keys left
    // out, such as BAUDRATE, take their first-run values.
    QTest::newRow("address 0 and bounds")
        << SetupSection("ADDRESS=0\nRESPONSE_DELAY=2000\nTRANSMISSION_DELAY=100\nPARITY=2\n")
        << "Com1"
        << "9600"
        << "2 Stop Bits"
        << "Even Parity"
        << "8 Bits"
        << "0"
        << "2000"
        << "100" << false << false;
}

void TestSerialWindowFill::firstShowFillsFromStore() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, port);
    QFETCH(QString, baud);
    QFETCH(QString, stopBits);
    QFETCH(QString, parity);
    QFETCH(QString, dataFormat);
    QFETCH(QString, address);
    QFETCH(QString, response);
    QFETCH(QString, transmit);
    QFETCH(bool, usb);
    QFETCH(bool, echo);
    WindowUnderTest t(stored);
    QVERIFY(t.ShowActive());
    const TSerialsetup &w = *t.window;
    QCOMPARE(Control<QComboBox>(w, "Comport")->currentText(), port);
    QCOMPARE(Control<QComboBox>(w, "BAUDR")->currentText(), baud);
    QCOMPARE(Control<QComboBox>(w, "STOPBITS")->currentText(), stopBits);
    QCOMPARE(Control<QComboBox>(w, "PARITY")->currentText(), parity);
    QCOMPARE(Control<QComboBox>(w, "DATAFORMAT")->currentText(), dataFormat);
    QCOMPARE(Control<QLineEdit>(w, "Address")->text(), address);
    QCOMPARE(Control<QLineEdit>(w, "RESPONSE")->text(), response);
    QCOMPARE(Control<QLineEdit>(w, "TRANSMIT_DELAY")->text(), transmit);
    // The same in every row, so it has no column of its own.
    QCOMPARE(Control<QLineEdit>(w, "BaseAddress")->text(), QStringLiteral("0"));
    QCOMPARE(Control<QCheckBox>(w, "USB")->isChecked(), usb);
    QCOMPARE(Control<QCheckBox>(w, "ECHOB")->isChecked(), echo);
    // The echo setting has to arrive in three places: the tick box, the session's suppression
    // switch and the settings record. Checking the box alone would miss a window that shows the
    // tick while the session still works without it.
    QCOMPARE(w.Session().EchoSuppression(), echo);
    QCOMPARE(w.Session().Settings().EchoBack, echo);
    // Filling is silent, even in the row with out-of-range values: no message box opens and
    // nothing beeps.
    QCOMPARE(t.boxes.Count(), 0);
    QCOMPARE(t.beeps, 0);
}

// One stop bit with no parity is stored on purpose: the coupling would turn it into even
// parity, but selecting from the program never couples.
void TestSerialWindowFill::fillingNeverCouplesTheLists() {
    WindowUnderTest t(SetupSection("STOPBITS=1\nPARITY=0\n"));
    QVERIFY(t.ShowActive());
    QCOMPARE(Control<QComboBox>(*t.window, "STOPBITS")->currentText(),
             QStringLiteral("1 Stop Bit"));
    QCOMPARE(Control<QComboBox>(*t.window, "PARITY")->currentText(), QStringLiteral("No Parity"));
}

// Gathers the names of all ticked radio buttons and compares them as one string, so a group with
// no tick or with two fails as surely as one with the wrong tick. TYPE picks the RS button and
// MEDIUM the SER button: TYPE=1 with MEDIUM=1 gives "RS422L SER2".
void TestSerialWindowFill::fillingTicksOneRadioButtonOfEachGroup() {
    // There are three types but four media, so TYPE=2 comes twice to let MEDIUM reach 3.
    const QList<QPair<QByteArray, QString>> cases = {
        {"TYPE=0\nMEDIUM=0\n", "RS232L SER1"},
        {"TYPE=1\nMEDIUM=1\n", "RS422L SER2"},
        {"TYPE=2\nMEDIUM=2\n", "RS485L SER3"},
        {"TYPE=2\nMEDIUM=3\n", "RS485L SER4"},
    };
    for (const auto &[lines, expected] : cases) {
        // A new window for each case, because a window takes its stored values in only while it
        // first comes up.
        WindowUnderTest t(SetupSection(lines));
        QVERIFY(t.ShowActive());
        QStringList ticked;
        // The search also finds hidden buttons, which matters here because SER1 is never visible
        // to the user yet its group must still hold one tick.
        for (QRadioButton *button : t.window->findChildren<QRadioButton *>())
            if (button->isChecked())
                ticked.append(button->objectName());
        // Sorting makes the result independent of the order in which the buttons were created;
        // "RS" always comes before "SE".
        ticked.sort();
        QCOMPARE(ticked.join(u' '), expected);
    }
}

void TestSerialWindowFill::frameTextsAndDataFieldsStartAsWritten() {
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    const TSerialsetup &w = *t.window;
    QCOMPARE(Control<QLabel>(w, "Label_send")->text(), QStringLiteral("-"));
    QCOMPARE(Control<QLabel>(w, "Label_receive")->text(), QStringLiteral("-"));
    for (const QLineEdit *field :
         {Control<QLineEdit>(w, "REGISTER"), Control<QLineEdit>(w, "DATAREG"),
          Control<QLineEdit>(w, "DATAREG2")})
        QCOMPARE(field->text(), QStringLiteral("0"));
    QVERIFY(!Control<StatusLight>(w, "TXLIGHT")->Lit());
    QVERIFY(!Control<StatusLight>(w, "RXLIGHT")->Lit());
    // These limits count characters and do not check ranges. Three are enough for a transmission
    // delay of 100 and four for a response delay of 2000, but 999 also fits the address field.
    QCOMPARE(Control<QLineEdit>(w, "Address")->maxLength(), 3);
    QCOMPARE(Control<QLineEdit>(w, "TRANSMIT_DELAY")->maxLength(), 3);
    QCOMPARE(Control<QLineEdit>(w, "RESPONSE")->maxLength(), 4);
}

// The first activation puts the record's values in once more; later activations (a box that
// closes, another program left) refill nothing.
void TestSerialWindowFill::activationRefillsOnceOnly() {
    WindowUnderTest t;
    // A plain show() instead of ShowActive(), so that the record can be changed after the window
    // is shown and before the wait below lets the activation arrive.
    t.window->show();
    t.window->Session().Settings().BaudIndex =
        6; // only the activation can bring this into the window
    QVERIFY(QTest::qWaitForWindowActive(t.window.get()));
    QCOMPARE(Control<QComboBox>(*t.window, "BAUDR")->currentText(), QStringLiteral("57600"));

    // Both values differ from what the window was filled with: item 4 is "19200" where the fill
    // gave "57600", and 77 is not the default address 1. A second fill that put the old values
    // back would therefore be seen.
    Control<QComboBox>(*t.window, "BAUDR")->setCurrentIndex(4);
    Control<QLineEdit>(*t.window, "Address")->setText(QStringLiteral("77"));
    t.window->Session().Link().Host().ShowWarning(
        QStringLiteral("a box that takes the activation away"));
    // A refill would come with this second activation, so the comparisons have to wait for it;
    // made earlier, they could pass before anything had a chance to overwrite the fields. The box
    // count then confirms that the warning really opened.
    QVERIFY(QTest::qWaitForWindowActive(t.window.get()));
    QCOMPARE(t.boxes.Count(), 1);
    QCOMPARE(Control<QComboBox>(*t.window, "BAUDR")->currentText(), QStringLiteral("19200"));
    QCOMPARE(Control<QLineEdit>(*t.window, "Address")->text(), QStringLiteral("77"));
}

void TestSerialWindowFill::windowIsFixedAndCentred() {
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    const TSerialsetup &w = *t.window;
    QCOMPARE(w.windowTitle(), QStringLiteral("Quillonex MODBUS RTU Communication Tester"));
    QCOMPARE(w.size(), QSize(591, 549));
    // Equal minimum and maximum sizes are what keep the user from resizing the window, so both are
    // checked along with the current size.
    QCOMPARE(w.minimumSize(), QSize(591, 549));
    QCOMPARE(w.maximumSize(), QSize(591, 549));
    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    const QPoint screenCentre = w.screen()->availableGeometry().center();
    // Centring works in whole pixels and halves get rounded, so a small offset is allowed. It is
    // the sum of both directions: one pixel across and one down passes, two across and one down
    // does not. The frame geometry is used, so the title bar counts as part of the window.
    QVERIFY((w.frameGeometry().center() - screenCentre).manhattanLength() <= 2);
    QCOMPARE(Control<QFrame>(w, "MainPanel")->geometry(), QRect(0, 0, 591, 498));
    // The bar starts where the main panel ends, and the two together fill the window: 498 + 51 =
    // 549. Changing one height means changing the other or the window's size.
    QCOMPARE(Control<QFrame>(w, "BottomBar")->geometry(), QRect(0, 498, 591, 51));
    QCOMPARE(w.palette().color(QPalette::Window), QColor(0xD8, 0xE4, 0xF8));
    QCOMPARE(Control<QFrame>(w, "BottomBar")->palette().color(QPalette::Window),
             QColor(0xFF, 0xFE, 0xEA));
    QCOMPARE(Control<QFrame>(w, "FramePanel")->palette().color(QPalette::Window),
             QColor(0xFF, 0xFE, 0xEA));
    QCOMPARE(Control<QLabel>(w, "Label_send")->palette().color(QPalette::WindowText),
             QColor(Qt::blue));
    QVERIFY(Control<QLabel>(w, "Label_send")->font().bold());
    QCOMPARE(Control<QLineEdit>(w, "REGISTER")->palette().color(QPalette::Text), QColor(Qt::blue));
}

// Geometry is set when the window is built, so nothing is shown here. The numbers line up with
// each other: the right-hand groups end at 272 + 313 = 585, as do the wide ones at 8 + 577 = 585.
// Moving or widening one group breaks that common edge.
void TestSerialWindowFill::groupsStandWhereTheyBelong() {
    WindowUnderTest t;
    const TSerialsetup &w = *t.window;
    QCOMPARE(Control<QGroupBox>(w, "ConnectionType")->geometry(), QRect(8, 8, 249, 145));
    QCOMPARE(Control<QGroupBox>(w, "PortSelection")->geometry(), QRect(272, 8, 313, 145));
    QCOMPARE(Control<QGroupBox>(w, "DriveStationAddress")->geometry(), QRect(8, 160, 249, 81));
    QCOMPARE(Control<QGroupBox>(w, "ConnectionTiming")->geometry(), QRect(272, 160, 313, 81));
    QCOMPARE(Control<QGroupBox>(w, "TestCommunication")->geometry(), QRect(8, 250, 577, 175));
    QCOMPARE(Control<QFrame>(w, "FramePanel")->geometry(), QRect(8, 431, 577, 58));
    // Top to bottom: RS232, RS422, RS485, the converter box, the echo box.
    QVERIFY(Control<QRadioButton>(w, "RS232L")->y() < Control<QRadioButton>(w, "RS422L")->y());
    QVERIFY(Control<QRadioButton>(w, "RS422L")->y() < Control<QRadioButton>(w, "RS485L")->y());
    QVERIFY(Control<QRadioButton>(w, "RS485L")->y() < Control<QCheckBox>(w, "USB")->y());
    QVERIFY(Control<QCheckBox>(w, "USB")->y() < Control<QCheckBox>(w, "ECHOB")->y());
}

void TestSerialWindowFill::hiddenControlsStayUnreachable() {
    WindowUnderTest t;
    // Before its window is shown every child reports itself as not visible, so without this step
    // the checks below would pass whatever the window did.
    QVERIFY(t.ShowActive());
    const TSerialsetup &w = *t.window;
    QVERIFY(!Control<QGroupBox>(w, "ConnectionMedium")->isVisible());
    QVERIFY(!Control<QRadioButton>(w, "SER1")->isVisible());
    QVERIFY(!Control<QLineEdit>(w, "BaseAddress")->isVisible());
}

// The address scan's two buttons stand inside the Address group, below the address; only one
// of them is usable at a time. Tab reaches them after the window's own controls; a click leaves
// the focus, and the field being edited, where they are.
void TestSerialWindowFill::scanButtonsShowInTheAddressGroup() {
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    const TSerialsetup &w = *t.window;
    // The group's own area without its frame and title: from 249 by 81 pixels, what remains runs
    // from 2 to 246 across and from 16 to 78 down. A button's geometry is counted from its parent,
    // so the two can be compared directly.
    const QRect inside =
        Control<QGroupBox>(w, "DriveStationAddress")->rect().adjusted(2, 16, -2, -2);
    for (QPushButton *button :
         {Control<QPushButton>(w, "Automatic"), Control<QPushButton>(w, "AbortScan")}) {
        QVERIFY(button->isVisible());
        QVERIFY2(inside.contains(button->geometry()), qPrintable(button->objectName()));
        QVERIFY(button->y() > Control<QLineEdit>(w, "Address")->geometry().bottom());
        QCOMPARE(button->focusPolicy(), Qt::TabFocus);
    }
    QVERIFY(!Control<QPushButton>(w, "Automatic")
                 ->geometry()
                 .intersects(Control<QPushButton>(w, "AbortScan")->geometry()));
    // No scan is running in a window that has just come up, so starting one is possible and
    // aborting is not.
    QVERIFY(Control<QPushButton>(w, "Automatic")->isEnabled());
    QVERIFY(!Control<QPushButton>(w, "AbortScan")->isEnabled());
    QVERIFY(!Control<QLabel>(w, "ScanStatus")->isVisible());
}

void TestSerialWindowFill::tabOrderFollowsTheGroups() {
    // TYPE=0 ticks RS232L, which makes it the tab stop of its group and so the place where the
    // round begins and ends.
    WindowUnderTest t(SetupSection("TYPE=0\n"));
    QVERIFY(t.ShowActive());
    TSerialsetup &w = *t.window;
    Control<QRadioButton>(w, "RS232L")->setFocus(Qt::TabFocusReason);
    // Radio buttons of one group take one tab stop, the ticked one's. After the window's own
    // controls come the buttons it did not have: the scan's (Abort Scan only while one runs),
    // Traffic and Monitor.
    const QStringList expected = {
        "RS232L",  "USB",        "ECHOB",     "Comport",        "BAUDR",    "STOPBITS",
        "PARITY",  "DATAFORMAT", "Address",   "TRANSMIT_DELAY", "RESPONSE", "REGISTER",
        "DATAREG", "DATAREG2",   "TestCom",   "testCom2",       "testcom4", "TestCom3",
        "OkBtn",   "BitBtn1",    "Automatic", "Traffic",        "Monitor",  "RS232L"};
    QStringList visited = {QApplication::focusWidget()->objectName()};
    // The starting control is already in the list, so the 24 names take 23 presses. The last press
    // has to lead from Monitor back to RS232L, which proves that no further stop hides at the end
    // of the chain.
    for (int i = 1; i < expected.size(); ++i) {
        // Each press goes to whichever control holds the focus by then, as a real key would;
        // sending them all to the first control would not follow the chain.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::qWait(1);
        visited.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(visited, expected);
}

void TestSerialWindowFill::captionsHintsAndItems() {
    WindowUnderTest t;
    const TSerialsetup &w = *t.window;
    const QList<QPair<QAbstractButton *, QStringList>> buttons = {
        {Control<QRadioButton>(w, "RS232L"), {"RS232 Direct link", ""}},
        {Control<QRadioButton>(w, "RS485L"), {"RS485 (2 Wire multi-drop)", ""}},
        {Control<QRadioButton>(w, "RS422L"), {"RS422 (4-Wire)", ""}},
        {Control<QCheckBox>(w, "USB"),
         {"Additional Converter (USB)", "Check when using an additional RS232 converter"}},
        {Control<QCheckBox>(w, "ECHOB"),
         {"Echo back suppression (RS485)", "Software handles echo back infomation"}},
        {Control<QPushButton>(w, "Automatic"), {"A&utomatic", "Automatic drive address detection"}},
        {Control<QPushButton>(w, "AbortScan"), {"Abort &Scan", "Abort automatic address scan"}},
        {Control<QPushButton>(w, "TestCom"),
         {"&Read Register (03)", "Click here to test communication #3"}},
        {Control<QPushButton>(w, "testCom2"),
         {"&Write Register (06)", "Click here to test communication #6"}},
        // Alt+W is the 06h button's: the other two show no mark they could not honour.
        {Control<QPushButton>(w, "testcom4"),
         {"Write Register (10h)", "Click here to test communication #10, Single Register"}},
        {Control<QPushButton>(w, "TestCom3"),
         {"Write Register (10h)", "Click here to test communication #10, Dual Register"}},
        {Control<QPushButton>(w, "BitBtn1"), {"&About", "About"}},
        {Control<QPushButton>(w, "OkBtn"), {"&Close", "Close program"}},
        {Control<QRadioButton>(w, "SER1"), {"Direct Serial Link", ""}},
        {Control<QRadioButton>(w, "SER2"), {"Modem Link", ""}},
        {Control<QRadioButton>(w, "SER3"), {"Radio Link", ""}},
        {Control<QRadioButton>(w, "SER4"), {"TCP/IP Connection", ""}},
    };
    // text() still contains the "&" that marks the shortcut letter, so these comparisons pin the
    // letter as well as the wording.
    for (const auto &[button, texts] : buttons) {
        QCOMPARE(button->text(), texts[0]);
        QCOMPARE(button->toolTip(), texts[1]);
    }
    const QList<QPair<QComboBox *, QStringList>> lists = {
        {Control<QComboBox>(w, "Comport"),
         {"Communication port selection", "Com1", "Com2", "Com3", "Com4", "Com5", "Com6", "Com7",
          "Com8"}},
        {Control<QComboBox>(w, "BAUDR"),
         {"Baudrate selection", "1200", "2400", "4800", "9600", "19200", "38400", "57600",
          "115200"}},
        {Control<QComboBox>(w, "STOPBITS"), {"Stop bit selection", "1 Stop Bit", "2 Stop Bits"}},
        {Control<QComboBox>(w, "PARITY"),
         {"Parity selection", "No Parity", "Odd Parity", "Even Parity"}},
        {Control<QComboBox>(w, "DATAFORMAT"), {"Data format selection", "8 Bits", "7 Bits"}},
    };
    for (const auto &[list, texts] : lists) {
        QCOMPARE(list->toolTip(), texts[0]);
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items.append(list->itemText(i));
        // The first text of each entry is the hint and the rest are the items. Their order matters
        // as much as their wording, because stored settings and the program pick items by
        // position: PARITY=2 must land on "Even Parity".
        QCOMPARE(items, texts.mid(1));
        QVERIFY(!list->isEditable());
    }
    for (QComboBox *list : {Control<QComboBox>(w, "STOPBITS"), Control<QComboBox>(w, "PARITY"),
                            Control<QComboBox>(w, "DATAFORMAT")})
        QCOMPARE(list->maxVisibleItems(), 3);
    QCOMPARE(Control<QLineEdit>(w, "Address")->toolTip(),
             QStringLiteral("Address used for communications"));
    QCOMPARE(Control<QLineEdit>(w, "TRANSMIT_DELAY")->toolTip(),
             QStringLiteral("Time delay in between bytes sent to the drive"));
    QCOMPARE(Control<QLineEdit>(w, "RESPONSE")->toolTip(),
             QStringLiteral("Time delay between sent message and drive response"));
    QCOMPARE(Control<LinkLabel>(w, "URL")->toolTip(),
             QStringLiteral("Click here to visit our website"));
    QCOMPARE(Control<LinkLabel>(w, "URL")->Target(),
             QStringLiteral("https://www.quillonex.example"));
    // The blanks around the group titles are part of the text and are compared too.
    QCOMPARE(Control<QGroupBox>(w, "ConnectionType")->title(), QStringLiteral(" Connection Type "));
    QCOMPARE(Control<QGroupBox>(w, "PortSelection")->title(), QStringLiteral(" Port Selection "));
    QCOMPARE(Control<QGroupBox>(w, "DriveStationAddress")->title(), QStringLiteral(" Address   "));
    QCOMPARE(Control<QGroupBox>(w, "ConnectionTiming")->title(),
             QStringLiteral(" Connection Timing  "));
    QCOMPARE(Control<QGroupBox>(w, "TestCommunication")->title(),
             QStringLiteral(" Test Communication "));
    QCOMPARE(Control<QLabel>(w, "AddressLabel")->text(), QStringLiteral("MODBUS Addres:"));
    QCOMPARE(Control<QLabel>(w, "TransmitCaption")->text(), QStringLiteral("Transmit: (Hex):"));
    QCOMPARE(Control<QLabel>(w, "ReceivedCaption")->text(), QStringLiteral("Received (Hex): "));
    QCOMPARE(Control<QLabel>(w, "TestCom3Note")->text(), QStringLiteral("Uses Data 1 and Data 2"));
    QCOMPARE(Control<QLabel>(w, "ProgramTitle")->text(),
             QStringLiteral("MODBUS RTU Communication Test Program"));
}

// The window's font is not the one it was drawn for, so every caption must still fit the
// place it has.
void TestSerialWindowFill::noCaptionIsClipped() {
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    QStringList clipped;
    for (QWidget *widget : t.window->findChildren<QWidget *>()) {
        const bool captioned = qobject_cast<QLabel *>(widget) ||
                               qobject_cast<QAbstractButton *>(widget) ||
                               qobject_cast<QComboBox *>(widget);
        // Controls the window keeps hidden may be any size. Asking for visibility relative to the
        // window leaves those out.
        if (!captioned || !widget->isVisibleTo(t.window.get()))
            continue;
        const QSize needed = widget->sizeHint();
        // The width must fit exactly, since a missing pixel cuts text, while the height may fall
        // short by up to 4 pixels: a control 20 high passes with a hint of 24 and fails with 25.
        if (needed.width() > widget->width() || needed.height() > widget->height() + 4)
            clipped.append(QStringLiteral("%1 needs %2x%3, has %4x%5")
                               .arg(widget->objectName())
                               .arg(needed.width())
                               .arg(needed.height())
                               .arg(widget->width())
                               .arg(widget->height()));
    }
    for (QGroupBox *group : t.window->findChildren<QGroupBox *>()) {
        // Group boxes are not among the captioned kinds above, so their titles are measured here,
        // with 16 pixels added as margin. A group 249 wide can thus carry a title of up to 233.
        // Hidden groups are measured as well.
        const int titleWidth = group->fontMetrics().horizontalAdvance(group->title()) + 16;
        if (titleWidth > group->width())
            clipped.append(group->objectName());
    }
    // Failures are collected rather than reported one at a time, so a font change shows every
    // control that needs more room in a single run.
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
}

// The serial link and the MODBUS engine reach the window only through their host interfaces.
void TestSerialWindowFill::servesTheLinkAndTheEngine() {
    WindowUnderTest t;
    TSerialsetup &w = *t.window;
    LinkHost &host = w.Session().Link().Host();
    EngineHost &engine = w.Session().Host();
    QCOMPARE(&w.Session().Port(), static_cast<ComPort *>(&t.port));
    // The host reports the list position and not the port's number: position 2 is the item "Com3".
    Control<QComboBox>(w, "Comport")->setCurrentIndex(2);
    QCOMPARE(host.SelectedComport(), 2);
    Control<QCheckBox>(w, "USB")->setChecked(true);
    QVERIFY(host.UsbTicked());
    engine.SetLabelSend(QStringLiteral("01 03 00 00 00 01 84 0A "));
    engine.SetLabelReceive(QStringLiteral("01 03 02 00 2A 39 9B "));
    QCOMPARE(Control<QLabel>(w, "Label_send")->text(), QStringLiteral("01 03 00 00 00 01 84 0A "));
    QCOMPARE(Control<QLabel>(w, "Label_receive")->text(), QStringLiteral("01 03 02 00 2A 39 9B "));

    // With no dialog set, the engine still gets an answer, and that answer is Abort.
    QCOMPARE(engine.ShowCommError(QStringLiteral("no dialog yet"), IgnoreDisabled), Abort);
    QString shownMessage;
    // Starts as the opposite of the mode expected below, so a handler that is never called, or is
    // given the wrong mode, cannot pass.
    ErrorDialogMode shownMode = IgnoreDisabled;
    w.SetErrorDialog([&](const QString &message, ErrorDialogMode mode) {
        shownMessage = message;
        shownMode = mode;
        return RetryChosen;
    });
    QCOMPARE(engine.ShowCommError(QStringLiteral("No message received!"), IgnoreEnabled),
             RetryChosen);
    QCOMPARE(shownMessage, QStringLiteral("No message received!"));
    QCOMPARE(shownMode, IgnoreEnabled);

    t.window->Session().Link().Host().ShowError(QStringLiteral("an error box"));
    t.window->Session().Link().Host().ShowWarning(QStringLiteral("a warning box"));
    QCOMPARE(t.boxes.Texts(), (QStringList{"an error box", "a warning box"}));
    // The icon is what separates the two calls: ShowError has to open a critical box and
    // ShowWarning a warning one. The boxes are recorded in the order they were opened.
    QCOMPARE(t.boxes.Boxes()[0].icon, QMessageBox::Critical);
    QCOMPARE(t.boxes.Boxes()[1].icon, QMessageBox::Warning);
}

void TestSerialWindowFill::listsDropDownThreeRows() {
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    for (QComboBox *list :
         {Control<QComboBox>(*t.window, "STOPBITS"), Control<QComboBox>(*t.window, "PARITY"),
          Control<QComboBox>(*t.window, "DATAFORMAT"), Control<QComboBox>(*t.window, "BAUDR")}) {
        list->showPopup();
        QAbstractItemView *rows = list->view();
        QTRY_VERIFY(rows->isVisible());
        const int rowHeight = rows->sizeHintForRow(0);
        // A list shorter than its limit should not leave room for empty rows: STOPBITS has two
        // items and a limit of three, so two rows are expected.
        const int shown = qMin(list->count(), list->maxVisibleItems());
        // Together the two checks fix the number of full rows: with three rows of 16 pixels the
        // visible part may be 48 to 63 high. Less would cut off a row, more would open space for a
        // fourth.
        QVERIFY2(rows->viewport()->height() >= shown * rowHeight, qPrintable(list->objectName()));
        QVERIFY2(rows->viewport()->height() < (shown + 1) * rowHeight,
                 qPrintable(list->objectName()));
        // The list drops below its box, not over it.
        QVERIFY(rows->window()->geometry().top() >= list->mapToGlobal(QPoint(0, 0)).y());
        // Closed before the next list opens, since an open popup takes the mouse and keyboard for
        // itself.
        list->hidePopup();
    }
}

// Provides main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestSerialWindowFill)
#include "test_serial_window_fill.moc"
