// The four transactions end to end: the production serial component on a pseudo-terminal, the
// real tick timers, and the simulated slave on the other end, made to misbehave by its
// switches. Each row compares the result, the value read, the requests that reached the slave,
// the dialogs with their modes and what Label_receive shows.

#include "engine_harness.h"
#include "engine_on_line.h"
#include "port_map.h"

#include "simulated_slave.h"

#include "link/link_timers.h"
#include "link/port_control.h"
#include "link/receive_buffer.h"
#include "link/tick_waits.h"
#include "modbus/master_session.h"
#include "modbus/reply_checks.h"
#include "modbus/transactions.h"
#include "platform/ports/qt_com_port.h"
#include "platform/store/registry_store.h"
#include "settings/comm_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// QTest stores column values in a QVariant, so the types that addColumn and QFETCH name here must
// be known to the meta-type system. The macro specializes a template of Qt's and therefore has to
// stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(QList<CheckOutcome>)

namespace {

// A watchdog period of 10 ticks of 20 ms: ample for a pty, short enough for silent rows.
constexpr std::chrono::milliseconds ResponseDelay{20};
// Limits only the wait for the slave's log, which may trail the master's return. The exchanges are
// timed by the tick timers.
constexpr int Bound = 5000; // ms

// Gives the form in which the host's dialogs are compared: Dialog(0, "No message received!")
// becomes "0|No message received!". Mode 1 goes with the rows whose dialog offers Ignore, mode 0
// with those that do not. The message goes in last, so a percent sign in it would not be taken for
// a placeholder.
QString Dialog(int mode, const QString &message) {
    return QStringLiteral("%1|%2").arg(mode).arg(message);
}

int RequestsLogged(const QString &log) {
    return static_cast<int>(log.count(QStringLiteral(" rx ")));
}

// The tester's side of the line: the serial component opened as Com1, with the window's two
// hosts recorded.
struct Master : EngineOnLine<QtComPort, RecordingEngineHost> {
    // Construction already opens the port, and the tests check Online() right after it. Com1 must
    // be mapped and the slave started before a Master is made.
    Master() : EngineOnLine(ResponseDelay) {}
};

} // namespace

// A row sets up the slave's faults, the answers to the dialogs and the echo setting, runs one
// transaction to its end and then compares what the recording host, the port's signal and the
// slave's log hold. Slave and master are local to a test, so no counter or buffer carries over,
// while the directory and the link path are shared.
class TestEnginePty : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void exchange_data();
    void exchange();
    void writesReachTheSlaveAndReadBack();

private:
    QTemporaryDir dir_;
    QString link_;
};

void TestEnginePty::initTestCase() {
    QVERIFY(dir_.isValid());
    // Com1 is the slave's pty link, named in a settings file of our own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
    link_ = dir_.filePath(QStringLiteral("com1"));
    // Has to follow the change of XDG_CONFIG_HOME, or the mapping would go to the user's own
    // settings. Once is enough, since the slaves of all rows use the same link path.
    QVERIFY(MapComPorts({{1, link_}}));
}

void TestEnginePty::exchange_data() {
    QTest::addColumn<Request>("request");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<bool>("echo");
    // The answers to the dialogs in the order they appear. A row must list just as many as it
    // expects dialogs, because exchange() checks that none is left over.
    QTest::addColumn<QList<CheckOutcome>>("choices");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("value"); // of a read; -1 for writes
    // Counts repeats too: a fault that lasts gives 5, the first request and four silent retries,
    // before the dialog appears.
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<QString>("labelReceive");

    using O = QList<CheckOutcome>;
    using S = QStringList;
    // Expected where the exchange writes nothing to the label. It differs from the empty text of
    // the echo-only row, where the label is written with no bytes.
    const QString untouched = QStringLiteral("-");
    const QString read = HexText(GoodReply(Request::Read));

    // --- a slave that answers ---
    QTest::newRow("read") << Request::Read << S{} << false << O{} << true << 0x1234 << 1 << S{}
                          << read;
    // The pairs deduce const char * for the names, so literals of different lengths still form one
    // list. Writes yield no value, hence the -1 in their rows.
    for (const auto &[name, request] :
         {std::pair{"06h", Request::WriteSingle}, std::pair{"10h one", Request::WriteMulti},
          std::pair{"10h two", Request::WriteTwo}}) {
        const QString good = HexText(GoodReply(request));
        QTest::addRow("%s", name) << request << S{} << false << O{} << true << -1 << 1 << S{}
                                  << good;
        // With suppression on, the label must show the reply alone, so the expected text is the
        // same as without an echo.
        QTest::addRow("%s, echo", name)
            << request << S{"--echo"} << true << O{} << true << -1 << 1 << S{} << good;
    }
    QTest::newRow("read, echo") << Request::Read << S{"--echo"} << true << O{} << true << 0x1234
                                << 1 << S{} << read;
    // The reply of 7 bytes comes in pieces, and the first piece must not be judged as a short
    // reply: one request has to do.
    QTest::newRow("read in three chunks") << Request::Read << S{"--chunks", "3"} << false << O{}
                                          << true << 0x1234 << 1 << S{} << read;
    // Bytes after the 7 expected ones neither spoil the CRC check nor appear in the label.
    QTest::newRow("read, extra bytes")
        << Request::Read << S{"--extra", "3"} << false << O{} << true << 0x1234 << 1 << S{} << read;

    // --- silence ---
    QTest::newRow("read, silent, Abort")
        << Request::Read << S{"--silent"} << false << O{Abort} << false << 0 << 5
        << S{Dialog(0, "No message received!")} << untouched;
    // Retry does not grant four more silent retries. Requests 1 to 5 fail and bring the first
    // dialog, Retry sends the sixth, and its failure brings the second dialog at once. The blank
    // before the exclamation mark belongs to the text of the writes; the read's has none.
    QTest::newRow("06h, silent, Retry, Abort")
        << Request::WriteSingle << S{"--silent"} << false << O{RetryChosen, Abort} << false << -1
        << 6 << S(2, Dialog(0, "No message received !")) << untouched;
    // The edge of the silent retries: four requests go unanswered, the fifth is answered, and no
    // dialog appears.
    QTest::newRow("read, silent four times") << Request::Read << S{"--silent", "--fault-count", "4"}
                                             << false << O{} << true << 0x1234 << 5 << S{} << read;
    // The echo is taken off and nothing remains, so the label is set to empty text. Since bytes
    // did arrive, the dialog speaks of too little data and not of silence.
    QTest::newRow("read, only the echo")
        << Request::Read << S{"--echo", "--silent"} << true << O{Abort} << false << 0 << 5
        << S{Dialog(0, "Not enough data received!")} << QString();

    // --- exceptions ---
    QTest::newRow("06h, illegal register, Ignore")
        << Request::WriteSingle << S{"--illegal", "1"} << false << O{Accepted} << true << -1 << 1
        << S{Dialog(1, "?? Register No. Error Reported!")} << untouched;
    QTest::newRow("10h one, code 22h, Abort")
        << Request::WriteMulti << S{"--exception-code", "0x22"} << false << O{Abort} << false << -1
        << 1 << S{Dialog(1, "?? Write-in Error reported by!")} << untouched;
    // An exception to a write is judged at once, without silent retries: request 1 gets code 01h
    // and the dialog, Retry sends request 2, and that one is answered.
    QTest::newRow("10h one, code 01h, Retry, then answered")
        << Request::WriteMulti << S{"--exception-code", "1", "--fault-count", "1"} << false
        << O{RetryChosen} << true << -1 << 2 << S{Dialog(0, "?? Function Error reported!")}
        << HexText(GoodReply(Request::WriteMulti));
    // Ignore makes the command return true although the slave refused the write, and the label
    // keeps its old text.
    QTest::newRow("10h two, echo, illegal second register, Ignore")
        << Request::WriteTwo << S{"--echo", "--illegal", "2"} << true << O{Accepted} << true << -1
        << 1 << S{Dialog(1, "?? Register No. Error Reported!")} << untouched;
    // The exception reply has 5 bytes where a read expects 7, so it goes the way of a short reply:
    // it is shown in the label and asked for again four times. The failed read hands back 0.
    QTest::newRow("read, illegal register")
        << Request::Read << S{"--illegal", "0"} << false << O{Abort} << false << 0 << 5
        << S{Dialog(0, "Error Code: 83 Hex. received!")} << QStringLiteral("01 83 02 C0 F1 ");

    // --- replies that fail their checks ---
    QTest::newRow("read, bad CRC, Abort")
        << Request::Read << S{"--bad-crc"} << false << O{Abort} << false << 0 << 5
        << S{Dialog(0, "Received CRC does not match!")} << untouched;
    QTest::newRow("06h, bad CRC twice")
        << Request::WriteSingle << S{"--bad-crc", "--fault-count", "2"} << false << O{} << true
        << -1 << 3 << S{} << HexText(GoodReply(Request::WriteSingle));
    // A reply of full length that fails a check is not shown, unlike a short one.
    QTest::newRow("read, wrong address")
        << Request::Read << S{"--wrong-address"} << false << O{Abort} << false << 0 << 5
        << S{Dialog(0, "Slave Address returned does not match!")} << untouched;
    QTest::newRow("06h, wrong register")
        << Request::WriteSingle << S{"--wrong-register"} << false << O{Abort} << false << -1 << 5
        << S{Dialog(0, "Parameter No. Received does not match !")} << untouched;
    // Three bytes are too few for a CRC check, so the length decides, and the label shows what
    // came.
    QTest::newRow("read, short reply")
        << Request::Read << S{"--short", "3"} << false << O{Abort} << false << 0 << 5
        << S{Dialog(0, "Not enough data received!")} << QStringLiteral("01 03 02 ");
}

void TestEnginePty::exchange() {
    QFETCH(Request, request);
    QFETCH(QStringList, switches);
    QFETCH(bool, echo);
    QFETCH(QList<CheckOutcome>, choices);
    QFETCH(int, requests);

    SimulatedSlave slave(link_,
                         dir_.filePath(QStringLiteral("%1.log").arg(QTest::currentDataTag())));
    QVERIFY(slave.Start(QStringList{"--set", "0=0x1234"} + switches));
    Master master;
    QVERIFY(master.session.Link().Online());
    master.engineHost.choices = choices;
    master.session.SetEchoSuppression(echo);
    // The spy records only what is emitted after it is made, so it must precede the transaction.
    QSignalSpy sent(&master.port, &ComPort::Transmitted);

    // Starts at a value no row expects, so the 0 of a failed read is shown to be written by the
    // read itself.
    std::uint16_t value = 0xFFFF;
    QTEST(TransactionFor(master.session, request, value), "result");

    if (request == Request::Read)
        QTEST(int(value), "value");
    QCOMPARE(sent.size(), requests);
    QCOMPARE(master.engineHost.sendLabels.size(), requests);
    QTEST(master.engineHost.dialogs, "dialogs");
    QTEST(master.engineHost.labelReceive, "labelReceive");
    QVERIFY(master.engineHost.choices.isEmpty());
    // Equal counts on both sides show that no request was lost or split on the line. The log is
    // polled, as its last entry may still be on its way.
    QTRY_COMPARE_WITH_TIMEOUT(RequestsLogged(slave.Log()), requests, Bound);
}

void TestEnginePty::writesReachTheSlaveAndReadBack() {
    SimulatedSlave slave(link_, dir_.filePath(QStringLiteral("read-back.log")));
    QVERIFY(slave.Start());
    Master master;
    QVERIFY(master.session.Link().Online());

    QVERIFY(WriteRegister(master.session, 1, 5, 777));
    // 65535 is the top of the unsigned range; a signed 16-bit step on the way would bring back -1.
    QVERIFY(WriteRegisterMulti(master.session, 1, 6, 65535));
    // Fills registers 7 and 8 with one request. 258 is 0102 hex, so swapped bytes would read back
    // as 513.
    QVERIFY(WriteTwoRegisters(master.session, 1, 7, 10, 258));
    master.session.SetEchoSuppression(false);
    for (const auto &[reg, expected] :
         {std::pair{5, 777}, std::pair{6, 65535}, std::pair{7, 10}, std::pair{8, 258}}) {
        // Cleared for each register, so a value left from the one before cannot pass for a fresh
        // answer.
        std::uint16_t value = 0;
        QVERIFY(ReadRegister(master.session, 1, static_cast<std::uint16_t>(reg), value));
        QCOMPARE(int(value), expected);
    }
    QVERIFY(master.engineHost.dialogs.isEmpty());
}

// The timers and the port need an application object and its event loop but no display, since the
// dialogs are only recorded.
QTEST_GUILESS_MAIN(TestEnginePty)
#include "test_engine_pty.moc"
