// The address scan and the line-settings finder end to end: the real window offscreen, the
// production serial component and timers, and the simulated slave on a pseudo-terminal mapped
// as Com1. What the slave logs is what went on the line.

#include "tester_on_line.h"

#include "settings_file.h"
#include "simulated_slave.h"

#include "app/commands/address_scan.h"
#include "app/traffic/traffic_window.h"
#include "modbus/master_session.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

constexpr std::chrono::milliseconds ResponseDelay{20};

int RequestsLogged(const QString &log) {
    return static_cast<int>(log.count(QStringLiteral(" rx ")));
}

// The slave addresses of the requests the slave logged, in order.
QList<int> AddressesLogged(const QString &log) {
    QList<int> addresses;
    static const QRegularExpression request(QStringLiteral(" rx ([0-9A-F]{2}) 03 "));
    for (auto match = request.globalMatch(log); match.hasNext();)
        addresses.append(match.next().captured(1).toInt(nullptr, 16));
    return addresses;
}

QList<int> Range(int from, int to) {
    QList<int> values;
    for (int i = from; i <= to; ++i)
        values.append(i);
    return values;
}

// The window at 115200 baud, no parity: the scan of 247 addresses takes about 5 s.
void FastLine(TSerialsetup &w) {
    Control<QComboBox>(w, "BAUDR")->setCurrentIndex(7);
    Control<QComboBox>(w, "PARITY")->setCurrentIndex(0);
    Control<QComboBox>(w, "STOPBITS")->setCurrentIndex(1);
    Control<QLineEdit>(w, "TRANSMIT_DELAY")->setText(QStringLiteral("0"));
}

// Answers the box that asks a question with the given button; boxes that only tell are closed.
void AnswerQuestions(ModalBoxWatcher &boxes, QMessageBox::StandardButton answer) {
    boxes.onBox = [answer](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box && box->button(answer))
            box->button(answer)->click();
    };
}

} // namespace

class TestAddressScanPty : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void findsExactlyTheSlavesOnTheLine_data();
    void findsExactlyTheSlavesOnTheLine();
    void nothingFoundAsksForTheFinder();
    void abortStopsWithinOneReplyWait();
    void altUStartsAndAltSAbortsTheScan();
    void portThatFailsToOpenWarnsOnce();
    void closeBoxDuringTheScanEndsItQuietly();
    void finderFinds19200EvenParity();
    void finderFromTheTrafficWindow();

private:
    QString NextLog() { return dir_.filePath(QStringLiteral("slave-%1.log").arg(++logs_)); }
    QString Link() const { return dir_.filePath(QStringLiteral("com1")); }

    QTemporaryDir dir_;
    int logs_ = 0;
};

void TestAddressScanPty::initTestCase() {
    QVERIFY(dir_.isValid());
}

void TestAddressScanPty::findsExactlyTheSlavesOnTheLine_data() {
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("address");
    using S = QStringList;
    QTest::newRow("three slaves") << S{"--slaves", "3,17,200"} << "3, 17, 200"
                                  << "3";
    QTest::newRow("first and last") << S{"--slaves", "1,247"} << "1, 247"
                                    << "1";
    // A slave that refuses the read is there all the same.
    QTest::newRow("exception reply") << S{"--address", "9", "--exception-code", "2"} << "9"
                                     << "9";
    QTest::newRow("echo on the line") << S{"--slaves", "44", "--echo"} << "44"
                                      << "44";
}

void TestAddressScanPty::findsExactlyTheSlavesOnTheLine() {
    QFETCH(QStringList, switches);
    QFETCH(QString, listed);
    QFETCH(QString, address);
    SimulatedSlave slave(Link(), NextLog());
    QVERIFY(slave.Start(switches));
    TesterOnLine tester(Link());
    QVERIFY(tester.Show(ResponseDelay));
    TSerialsetup &w = *tester.window;
    FastLine(w);
    Control<QCheckBox>(w, "ECHOB")->setChecked(switches.contains(QStringLiteral("--echo")));
    Control<QLineEdit>(w, "Address")->setText(QStringLiteral("120"));
    const QByteArray settingsBefore = SettingsFileText();
    QList<bool> duringScan;
    QObject::connect(&tester.port, &ComPort::Transmitted, Control<QPushButton>(w, "Automatic"),
                     [&] {
                         if (duringScan.isEmpty())
                             duringScan = {Control<QPushButton>(w, "Automatic")->isEnabled(),
                                           Control<QPushButton>(w, "AbortScan")->isEnabled(),
                                           Control<QPushButton>(w, "TestCom")->isEnabled(),
                                           Control<QPushButton>(w, "TestCom3")->isEnabled(),
                                           Control<QPushButton>(w, "OkBtn")->isEnabled(),
                                           Control<QLabel>(w, "ScanStatus")->isVisible()};
                     });
    Control<QPushButton>(w, "Automatic")->click();
    QCOMPARE(duringScan, (QList<bool>{false, true, false, false, false, true}));
    QCOMPARE(AddressesLogged(slave.Log()), Range(1, 247)); // one attempt each, in order
    QCOMPARE(Control<QLineEdit>(w, "Address")->text(), address);
    // Transmit and Received show one exchange: the last request, and its reply or nothing,
    // never an earlier slave's reply beside it.
    const QString transmitted = Control<QLabel>(w, "Label_send")->text();
    const QString received = Control<QLabel>(w, "Label_receive")->text();
    QVERIFY2(transmitted.startsWith(QStringLiteral("F7 03 ")), qPrintable(transmitted));
    QVERIFY2(received.isEmpty() || received.startsWith(QStringLiteral("F7 ")),
             qPrintable(transmitted + QStringLiteral(" / ") + received));
    QCOMPARE(tester.boxes.Count(), 1);
    QVERIFY2(tester.boxes.Texts().first().contains(QStringLiteral("answered at: %1.").arg(listed)),
             qPrintable(tester.boxes.Texts().first()));
    QVERIFY(tester.dialogs.isEmpty());
    QVERIFY(Control<QPushButton>(w, "Automatic")->isEnabled() &&
            Control<QPushButton>(w, "OkBtn")->isEnabled() &&
            Control<QPushButton>(w, "TestCom")->isEnabled());
    QVERIFY(!Control<QPushButton>(w, "AbortScan")->isEnabled());
    QVERIFY(!Control<QLabel>(w, "ScanStatus")->isVisible());
    QCOMPARE(SettingsFileText(), settingsBefore); // the scan saves nothing
}

void TestAddressScanPty::nothingFoundAsksForTheFinder() {
    SimulatedSlave slave(Link(), NextLog());
    QVERIFY(slave.Start({QStringLiteral("--silent")}));
    TesterOnLine tester(Link());
    QVERIFY(tester.Show(ResponseDelay));
    TSerialsetup &w = *tester.window;
    FastLine(w);
    Control<QLineEdit>(w, "Address")->setText(QStringLiteral("12"));
    AnswerQuestions(tester.boxes, QMessageBox::No);
    Control<QPushButton>(w, "Automatic")->click();
    QCOMPARE(RequestsLogged(slave.Log()), 247);
    QCOMPARE(tester.boxes.Count(), 1);
    const QString text = tester.boxes.Texts().first();
    QVERIFY2(text.contains(QStringLiteral("No drive answered at addresses 1 to 247")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("115200 baud, No Parity, 2 Stop Bits")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("baud rate and parity?")));
    QCOMPARE(Control<QLineEdit>(w, "Address")->text(),
             QStringLiteral("12")); // nothing found, nothing changed
    WindowUnderTest::Settle();
    QCOMPARE(RequestsLogged(slave.Log()), 247); // No: the finder did not run
}

// After Abort Scan no further request goes out, and the scan ends with the attempt under way:
// within one reply wait (the request's wire time and one response delay), far from the ten
// response delays a command waits.
void TestAddressScanPty::abortStopsWithinOneReplyWait() {
    constexpr std::chrono::milliseconds delay{100};
    SimulatedSlave slave(Link(), NextLog());
    QVERIFY(slave.Start({QStringLiteral("--slaves"), QStringLiteral("240")}));
    TesterOnLine tester(Link());
    QVERIFY(tester.Show(delay));
    TSerialsetup &w = *tester.window;
    FastLine(w);
    QElapsedTimer sinceAbort;
    int sentAtAbort = -1;
    QObject::connect(
        &tester.port, &ComPort::Transmitted, Control<QPushButton>(w, "AbortScan"), [&] {
            if (tester.sent.size() == 5 && sentAtAbort < 0)
                QTimer::singleShot(delay / 2, Control<QPushButton>(w, "AbortScan"), [&] {
                    sentAtAbort = static_cast<int>(tester.sent.size());
                    sinceAbort.start();
                    Control<QPushButton>(w, "AbortScan")->click();
                });
        });
    Control<QPushButton>(w, "Automatic")->click();
    const auto took = std::chrono::milliseconds(sinceAbort.elapsed());
    QCOMPARE(sentAtAbort, 5);
    QCOMPARE(static_cast<int>(tester.sent.size()), 5);
    QCOMPARE(RequestsLogged(slave.Log()), 5);
    QVERIFY2(took < delay + std::chrono::milliseconds(60),
             qPrintable(QString::number(took.count())));
    QCOMPARE(tester.boxes.Count(), 1);
    QVERIFY2(tester.boxes.Texts().first().contains(QStringLiteral("aborted at address 5")),
             qPrintable(tester.boxes.Texts().first()));
    QVERIFY(!Control<QPushButton>(w, "AbortScan")->isEnabled());
    QVERIFY(Control<QPushButton>(w, "Automatic")->isEnabled() &&
            Control<QPushButton>(w, "OkBtn")->isEnabled());
    QVERIFY(w.Session().Link().Online()); // the port is left open, as a command leaves it
}

// The scan's own letters: Alt+U ("A&utomatic") starts it and Alt+S ("Abort &Scan") aborts it;
// Alt+A stays the About box's.
void TestAddressScanPty::altUStartsAndAltSAbortsTheScan() {
    SimulatedSlave slave(Link(), NextLog());
    QVERIFY(slave.Start({QStringLiteral("--slaves"), QStringLiteral("2")}));
    TesterOnLine tester(Link());
    QVERIFY(tester.Show(ResponseDelay));
    TSerialsetup &w = *tester.window;
    FastLine(w);
    QWidget *focused = QApplication::focusWidget();
    QObject::connect(&tester.port, &ComPort::Transmitted, &w, [&] {
        if (tester.sent.size() == 3)
            QTimer::singleShot(0, &w, [&] { QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier); });
    });
    QTest::keyClick(&w, Qt::Key_U, Qt::AltModifier);
    QTRY_VERIFY(!w.ScanRunning());
    QTRY_COMPARE(tester.boxes.Count(), 1);
    QCOMPARE(RequestsLogged(slave.Log()), 3);
    QCOMPARE(Control<QLineEdit>(w, "Address")->text(), QStringLiteral("2"));
    QVERIFY(tester.boxes.Boxes().first().className == QStringLiteral("QMessageBox"));
    QVERIFY(tester.boxes.Texts().first().contains(QStringLiteral("aborted at address 3")));
    QTRY_COMPARE(QApplication::focusWidget(), focused); // once the box has given it back
}

void TestAddressScanPty::portThatFailsToOpenWarnsOnce() {
    TesterOnLine tester(Link());
    QVERIFY(tester.Show(ResponseDelay));
    TSerialsetup &w = *tester.window;
    Control<QComboBox>(w, "Comport")->setCurrentIndex(7); // Com8: no device there
    Control<QPushButton>(w, "Automatic")->click();
    QCOMPARE(tester.boxes.Count(), 1);
    QCOMPARE(tester.boxes.Texts().first(),
             QStringLiteral("Unable to open the selected Communication port!"));
    QCOMPARE(tester.sent.size(), 0);
    QVERIFY(Control<QPushButton>(w, "Automatic")->isEnabled() &&
            Control<QPushButton>(w, "OkBtn")->isEnabled() &&
            !Control<QPushButton>(w, "AbortScan")->isEnabled());
    QVERIFY(!w.ScanRunning());
}

// As during a command: no further request, no box while unwinding, nothing saved.
void TestAddressScanPty::closeBoxDuringTheScanEndsItQuietly() {
    SimulatedSlave slave(Link(), NextLog());
    QVERIFY(slave.Start({QStringLiteral("--slaves"), QStringLiteral("2")}));
    TesterOnLine tester(Link());
    QVERIFY(tester.Show(ResponseDelay));
    TSerialsetup &w = *tester.window;
    FastLine(w);
    const QByteArray settingsBefore = SettingsFileText();
    QObject::connect(&tester.port, &ComPort::Transmitted, &w, [&] {
        if (tester.sent.size() == 4)
            QTimer::singleShot(0, &w, [&] { PressCloseBox(w); });
    });
    Control<QPushButton>(w, "Automatic")->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(RequestsLogged(slave.Log()), 4);
    WindowUnderTest::Settle();
    QCOMPARE(tester.boxes.Count(), 0);
    QCOMPARE(SettingsFileText(), settingsBefore);
}

// A drive at 19200 baud, even parity, 1 stop bit, which ignores a master at any other setting.
// The pty carries the baud rate, odd parity and 2 stop bits to the slave; with the window's
// coupling of stop bits to parity that tells the three parities apart.
void TestAddressScanPty::finderFinds19200EvenParity() {
    SimulatedSlave slave(Link(), NextLog());
    QVERIFY(slave.Start({"--address", "5", "--baud", "19200", "--parity", "E", "--stop-bits", "1",
                         "--match-line"}));
    TesterOnLine tester(Link());
    QVERIFY(tester.Show(ResponseDelay));
    TSerialsetup &w = *tester.window;
    Control<QComboBox>(w, "BAUDR")->setCurrentIndex(3); // 9600, no parity, 2 stop bits
    Control<QComboBox>(w, "PARITY")->setCurrentIndex(0);
    Control<QComboBox>(w, "STOPBITS")->setCurrentIndex(1);
    Control<QLineEdit>(w, "Address")->setText(QStringLiteral("5"));
    const QByteArray settingsBefore = SettingsFileText();
    AnswerQuestions(tester.boxes, QMessageBox::Yes);
    Control<QPushButton>(w, "Automatic")
        ->click(); // nothing answers at 9600: Yes, find the line settings
    QCOMPARE(tester.boxes.Count(), 2);
    QVERIFY2(tester.boxes.Texts()[1].contains(
                 QStringLiteral("address 5 with 19200 baud, Even Parity, 1 Stop Bit")),
             qPrintable(tester.boxes.Texts()[1]));
    QCOMPARE(Control<QComboBox>(w, "BAUDR")->currentText(), QStringLiteral("19200"));
    QCOMPARE(Control<QComboBox>(w, "PARITY")->currentText(), QStringLiteral("Even Parity"));
    QCOMPARE(Control<QComboBox>(w, "STOPBITS")->currentText(), QStringLiteral("1 Stop Bit"));
    QCOMPARE(Control<QLineEdit>(w, "Address")->text(), QStringLiteral("5"));
    const QString log = slave.Log();
    // 247 at 9600 N, then address 5 at the 14 settings before 19200 E, all ignored, then one
    // answer.
    QCOMPARE(RequestsLogged(log), 247 + 15);
    QCOMPARE(static_cast<int>(log.count(QStringLiteral(", ignored"))), 247 + 14);
    QCOMPARE(static_cast<int>(log.count(QStringLiteral(" tx 05 03 02 "))), 1);
    QCOMPARE(SettingsFileText(), settingsBefore);
    // The found settings work for a test command at once.
    tester.Press(Button::Read);
    QVERIFY(tester.dialogs.isEmpty());
    QCOMPARE(static_cast<int>(slave.Log().count(QStringLiteral(" tx 05 03 02 "))), 2);
}

void TestAddressScanPty::finderFromTheTrafficWindow() {
    SimulatedSlave slave(Link(), NextLog());
    QVERIFY(slave.Start({"--address", "7", "--baud", "2400", "--parity", "O", "--match-line"}));
    TesterOnLine tester(Link());
    QVERIFY(tester.Show(ResponseDelay));
    TSerialsetup &w = *tester.window;
    Control<QComboBox>(w, "BAUDR")->setCurrentIndex(7);
    Control<QLineEdit>(w, "Address")->setText(QStringLiteral("7"));
    w.ShowTraffic();
    QVERIFY(w.TrafficView());
    AnswerQuestions(tester.boxes, QMessageBox::Yes);
    w.TrafficView()->findLineButton->click();
    QCOMPARE(tester.boxes.Count(), 1);
    QCOMPARE(Control<QComboBox>(w, "BAUDR")->currentText(), QStringLiteral("2400"));
    QCOMPARE(Control<QComboBox>(w, "PARITY")->currentText(), QStringLiteral("Odd Parity"));
    QCOMPARE(Control<QComboBox>(w, "STOPBITS")->currentText(), QStringLiteral("1 Stop Bit"));
    // Every attempt is in the traffic records: 1200 N, O, E, 2400 N, O.
    QCOMPARE(RequestsLogged(slave.Log()), 5);
}

QTEST_MAIN(TestAddressScanPty)
#include "test_address_scan_pty.moc"
