// A register or data value above 65535, left for a command button with the mouse, through the
// real window with the production serial component on a pseudo-terminal and the simulated slave
// behind it: the field shows 65535, the user hears why, and the click that left the field sends
// nothing. The next click sends the value the field shows.

#include "tester_on_line.h"

#include "simulated_slave.h"

#include <QTemporaryDir>

namespace {

using namespace std::chrono_literals;

// Presses and releases the button as the mouse does, letting the loop run in between, as the
// window system's two events would.
void MouseClick(QWidget *button) {
    QTest::mousePress(button, Qt::LeftButton);
    QTest::qWait(30);
    QTest::mouseRelease(button, Qt::LeftButton);
    QTest::qWait(30);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 5000);
}

} // namespace

class TestCorrectedFieldPty : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }
    void correctionSendsNothing_data();
    void correctionSendsNothing();

private:
    QString Link() const { return dir_.filePath(QStringLiteral("com1")); }

    QTemporaryDir dir_;
    int logs_ = 0;
};

void TestCorrectedFieldPty::correctionSendsNothing_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("button"); // Button
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("sentAfter"); // what the second click sends, CRC left out
    QTest::newRow("Data 1, Write Register (06)")
        << "DATAREG" << int(Button::Write06) << QString::fromLatin1(DataRangeText)
        << "01 06 00 00 FF FF";
    QTest::newRow("Data 2, Write Two Registers (10)")
        << "DATAREG2" << int(Button::Write10Two) << QString::fromLatin1(DataRangeText)
        << "01 10 00 00 00 02 04 00 00 FF FF";
    QTest::newRow("Starting Register, Read Register (03)")
        << "REGISTER" << int(Button::Read) << QString::fromLatin1(RegisterRangeText)
        << "01 03 FF FF 00 01";
}

void TestCorrectedFieldPty::correctionSendsNothing() {
    QFETCH(QString, field);
    QFETCH(int, button);
    QFETCH(QString, warning);
    QFETCH(QString, sentAfter);
    SimulatedSlave slave(Link(), dir_.filePath(QStringLiteral("slave-%1.log").arg(++logs_)));
    QVERIFY(slave.Start());
    TesterOnLine tester(Link());
    QVERIFY(tester.Show(10ms));
    for (const char *name : {"REGISTER", "DATAREG", "DATAREG2"})
        Control<QLineEdit>(*tester.window, name)->setText(QStringLiteral("0"));
    Control<QLineEdit>(*tester.window, "Address")->setText(QStringLiteral("1"));
    QLineEdit *edit = Control<QLineEdit>(*tester.window, qPrintable(field));
    edit->setFocus(Qt::TabFocusReason);
    QTest::qWait(30);
    edit->setText(QStringLiteral("70000"));
    QPushButton *command = ButtonOf(*tester.window, Button(button));

    MouseClick(command);
    QCOMPARE(tester.boxes.Texts(), QStringList{warning});
    QCOMPARE(edit->text(), QStringLiteral("65535"));
    QCOMPARE(tester.sent.count(), 0);
    QTest::qWait(200); // anything sent would have reached the slave by now
    QVERIFY2(!slave.Log().contains(u" rx "), qPrintable(slave.Log()));

    // Seen, the corrected value goes out as shown.
    MouseClick(command);
    QTRY_COMPARE_WITH_TIMEOUT(tester.sent.count(), 1, 5000);
    QTRY_VERIFY2_WITH_TIMEOUT(slave.Log().contains(QStringLiteral("rx ") + sentAfter),
                              qPrintable(slave.Log()), 5000);
    QCOMPARE(tester.boxes.Count(), 1);
    QCOMPARE(tester.dialogs, QStringList());
}

QTEST_MAIN(TestCorrectedFieldPty)
#include "test_corrected_field_pty.moc"
