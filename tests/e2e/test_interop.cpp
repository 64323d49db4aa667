// The tester against slaves it did not write: a libmodbus slave and a pymodbus server, each on
// a pseudo-terminal pair, driven by the real window's test buttons. Both serve registers 0 to
// 999 of slave 1 and answer any other register with exception 02h (illegal data address).

#include "tester_on_line.h"

#include "peer_line.h"

#include <QTemporaryDir>

Q_DECLARE_METATYPE(Button)

namespace {

// Ten ticks of 100 ms per wait: room for an interpreter's answer on a busy machine. Only the
// rejected reads wait out whole periods.
constexpr std::chrono::milliseconds ResponseDelay{100};
constexpr std::uint16_t Rejected = 0x1000; // beyond the 1000 registers served

QByteArray Frame(const char *hexWithoutCrc) {
    return WithCrc(Hex(hexWithoutCrc));
}

struct Peer {
    QString program;
    QStringList arguments;
};

Peer PeerNamed(const QString &name) {
    if (name == QStringLiteral("libmodbus"))
        return {QStringLiteral(LIBMODBUS_SLAVE), {QStringLiteral("%DEVICE%")}};
    return {QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(PYMODBUS_SLAVE), QStringLiteral("--port"), QStringLiteral("%DEVICE%")}};
}

void Fill(TSerialsetup &w, std::uint16_t reg, std::uint16_t data1, std::uint16_t data2) {
    Control<QLineEdit>(w, "REGISTER")->setText(QString::number(reg));
    Control<QLineEdit>(w, "DATAREG")->setText(QString::number(data1));
    Control<QLineEdit>(w, "DATAREG2")->setText(QString::number(data2));
}

} // namespace

class TestInterop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void writesAreReadBack_data();
    void writesAreReadBack();
    void rejectedRegisterGivesTheExceptionReply_data();
    void rejectedRegisterGivesTheExceptionReply();

private:
    QTemporaryDir dir_;
};

void TestInterop::initTestCase() {
    QVERIFY(dir_.isValid());
}

void TestInterop::writesAreReadBack_data() {
    QTest::addColumn<QString>("peer");
    QTest::newRow("libmodbus") << "libmodbus";
    QTest::newRow("pymodbus") << "pymodbus";
}

void TestInterop::writesAreReadBack() {
    QFETCH(QString, peer);
    const Peer slave = PeerNamed(peer);
    PeerLine line(dir_.path());
    QVERIFY2(line.Start(slave.program, slave.arguments), qPrintable(line.Failure()));
    TesterOnLine tester(line.TesterEnd());
    QVERIFY(tester.Show(ResponseDelay));
    TSerialsetup &w = *tester.window;

    Fill(w, 0, 777, 1);
    tester.Press(Button::Write06);
    QCOMPARE(Control<QLabel>(w, "Label_receive")->text(), HexText(Frame("01 06 0000 0309")));
    Fill(w, 999, 65535, 1);
    tester.Press(Button::Write10One);
    QCOMPARE(Control<QLabel>(w, "Label_receive")->text(), HexText(Frame("01 10 03E7 0001")));
    Fill(w, 500, 10, 258);
    tester.Press(Button::Write10Two);
    QCOMPARE(Control<QLabel>(w, "Label_receive")->text(), HexText(Frame("01 10 01F4 0002")));

    for (const auto &[reg, value] :
         {std::pair{0, 777}, std::pair{999, 65535}, std::pair{500, 10}, std::pair{501, 258}}) {
        Fill(w, static_cast<std::uint16_t>(reg), 1, 1);
        tester.Press(Button::Read);
        QCOMPARE(Control<QLineEdit>(w, "DATAREG")->text(), QString::number(value));
    }
    QCOMPARE(tester.dialogs, QStringList());
    QCOMPARE(tester.sent.size(), 7);
    QCOMPARE(tester.boxes.Count(), 0);
}

void TestInterop::rejectedRegisterGivesTheExceptionReply_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<Button>("button");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<QString>("labelReceive");

    // A read's exception reply is only a short reply: counted, four silent retries, then the
    // dialog without Ignore. A write's is judged at once, with Ignore.
    const QString shortRead = HexText(Frame("01 83 02"));
    const QStringList readDialog{"0|Error Code: 83 Hex. received!"};
    const QStringList writeDialog{"1|?? Register No. Error Reported!"};
    for (const char *peer : {"libmodbus", "pymodbus"}) {
        QTest::addRow("%s, 03h", peer) << peer << Button::Read << 5 << readDialog << shortRead;
        QTest::addRow("%s, 06h", peer) << peer << Button::Write06 << 1 << writeDialog << "";
        QTest::addRow("%s, 10h one", peer) << peer << Button::Write10One << 1 << writeDialog << "";
        QTest::addRow("%s, 10h two", peer) << peer << Button::Write10Two << 1 << writeDialog << "";
    }
}

void TestInterop::rejectedRegisterGivesTheExceptionReply() {
    QFETCH(QString, peer);
    QFETCH(Button, button);
    const Peer slave = PeerNamed(peer);
    PeerLine line(dir_.path());
    QVERIFY2(line.Start(slave.program, slave.arguments), qPrintable(line.Failure()));
    TesterOnLine tester(line.TesterEnd());
    QVERIFY(tester.Show(ResponseDelay));
    TSerialsetup &w = *tester.window;
    Fill(w, Rejected, 5, 6);

    tester.Press(button);

    QTEST(int(tester.sent.size()), "requests");
    QTEST(tester.dialogs, "dialogs");
    QTEST(Control<QLabel>(w, "Label_receive")->text(), "labelReceive");
    QCOMPARE(Control<QLineEdit>(w, "DATAREG")->text(), QStringLiteral("5"));
    QCOMPARE(Control<QLabel>(w, "Label_send")->text().mid(6, 6),
             QStringLiteral("10 00 ")); // the register went out
}

QTEST_MAIN(TestInterop)
#include "test_interop.moc"
