// RTU over TCP end to end: ComN named tcp://127.0.0.1:PORT in [PORTS], the production port
// component, and the simulated slave serving on loopback. The four transactions, a slave that
// ends the connection halfway through a reply (the port goes offline, the next opening
// reconnects) and a refused connection.

#include "engine_harness.h"
#include "engine_on_line.h"
#include "port_map.h"

#include "simulated_slave.h"

#include "link/link_timers.h"
#include "link/port_control.h"
#include "link/receive_buffer.h"
#include "link/tick_waits.h"
#include "modbus/frame/modbus_frame.h"
#include "modbus/master_session.h"
#include "modbus/reply_checks.h"
#include "modbus/transactions.h"
#include "platform/ports/mapped_com_port.h"
#include "platform/store/registry_store.h"
#include "settings/comm_settings.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(Request)

namespace {

// Ten ticks make one wait, so a reply has 500 ms to arrive.
constexpr std::chrono::milliseconds ResponseDelay{50};
constexpr int Bound = 5000; // ms

// To be called after the slave has started, because its port number is not known earlier, and
// before a Master is made, because construction opens whatever Com1 names at that moment.
bool PointCom1At(const QString &value) {
    return MapComPorts({{1, value}});
}

struct Master : EngineOnLine<MappedComPort, RecordingEngineHost> {
    Master() : EngineOnLine(ResponseDelay) {}
};

// Copies the bytes received so far, up to count, for comparison with a QByteArray. The cast keeps
// the bit pattern of bytes above 127.
QByteArray ReceiveBufferBytes(const ReceiveBuffer &buffer) {
    QByteArray bytes;
    for (std::int32_t k = 0; k < buffer.count; ++k)
        bytes.append(static_cast<char>(buffer.Byte(k)));
    return bytes;
}

} // namespace

// The tests follow one order: start a slave, map Com1 to the address it reports, make a Master,
// then talk. They share only the directory with the settings and logs, and the mapping in it is
// rewritten by each test, so none may rely on that of the test before.
class TestEngineTcp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fourCommands_data();
    void fourCommands();
    void writesReachTheSlaveAndReadBack();
    void slaveClosesMidReply();
    void refusedConnection();

private:
    QTemporaryDir dir_;
};

void TestEngineTcp::initTestCase() {
    QVERIFY(dir_.isValid());
    // Set before any mapping is written or read, so the tests stay out of the user's settings. No
    // port is mapped yet, as no slave is listening.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
}

void TestEngineTcp::fourCommands_data() {
    QTest::addColumn<Request>("request");
    QTest::newRow("03h read") << Request::Read;
    QTest::newRow("06h write") << Request::WriteSingle;
    QTest::newRow("10h one register") << Request::WriteMulti;
    QTest::newRow("10h two registers") << Request::WriteTwo;
}

void TestEngineTcp::fourCommands() {
    QFETCH(Request, request);
    SimulatedSlave slave({}, dir_.filePath(QStringLiteral("%1.log").arg(QTest::currentDataTag())));
    // Port 0 lets the system pick a free one, so test programs running side by side do not
    // collide.
    QVERIFY(slave.Start({"--tcp", "0", "--set", "0=0x1234"}));
    // For a slave on TCP this is the full address with the real port number, in the form that
    // [PORTS] takes.
    QVERIFY(slave.PtyPath().startsWith(u"tcp://127.0.0.1:"));
    QVERIFY(PointCom1At(slave.PtyPath()));
    Master master;
    QVERIFY(master.session.Link().Online());
    QCOMPARE(master.port.Description().transport, PortTransport::Tcp);
    QSignalSpy sent(&master.port, &ComPort::Transmitted);
    std::uint16_t value = 0;
    QVERIFY(TransactionFor(master.session, request, value));
    if (request == Request::Read)
        QCOMPARE(value, 0x1234);
    // One request means that the first reply was accepted; a silent retry would pass the other
    // checks unnoticed.
    QCOMPARE(sent.size(), 1);
    QVERIFY(master.engineHost.dialogs.isEmpty());
    QCOMPARE(master.engineHost.labelReceive, HexText(GoodReply(request)));
    // HexText ends with a blank, which is trimmed so that the match does not depend on what
    // follows the frame in the log.
    QVERIFY(slave.Log().contains(QStringLiteral("rx ") + HexText(RequestFrame(request)).trimmed()));
}

void TestEngineTcp::writesReachTheSlaveAndReadBack() {
    SimulatedSlave slave({}, dir_.filePath(QStringLiteral("read-back.log")));
    QVERIFY(slave.Start({"--tcp", "0"}));
    QVERIFY(PointCom1At(slave.PtyPath()));
    Master master;
    QVERIFY(WriteRegister(master.session, 1, 5, 777));
    QVERIFY(WriteRegisterMulti(master.session, 1, 6, 65535));
    // One request for registers 7 and 8; reading them singly below shows that the second value
    // went to the next register.
    QVERIFY(WriteTwoRegisters(master.session, 1, 7, 10, 258));
    for (const auto &[reg, expected] :
         {std::pair{5, 777}, std::pair{6, 65535}, std::pair{7, 10}, std::pair{8, 258}}) {
        std::uint16_t value = 0;
        QVERIFY(ReadRegister(master.session, 1, static_cast<std::uint16_t>(reg), value));
        QCOMPARE(int(value), expected);
    }
    QVERIFY(master.engineHost.dialogs.isEmpty());
}

// The slave sends half its reply and ends the connection: the half arrives, the port goes
// offline as for a vanished device, and the next opening connects again and is answered.
void TestEngineTcp::slaveClosesMidReply() {
    SimulatedSlave slave({}, dir_.filePath(QStringLiteral("hang-up.log")));
    // A fault count of 1 cuts only the first reply, so the same slave can answer after the
    // reconnection.
    QVERIFY(slave.Start(
        {"--tcp", "0", "--set", "0=0x1234", "--hang-up-mid-reply", "--fault-count", "1"}));
    QVERIFY(PointCom1At(slave.PtyPath()));
    Master master;
    QVERIFY(master.session.Link().Online());
    QSignalSpy vanished(&master.port, &ComPort::Vanished);
    // Built and sent by hand instead of through ReadRegister, whose retries would get in the way
    // of looking at the half reply and the offline link.
    ModbusFrame request = BuildReadFrame(1, 0);
    AppendCrc(request);
    QVERIFY(master.session.Link().Send(request.Bytes()));
    // The wait runs the event loop, which is what delivers the half reply and the end of the
    // connection.
    QTRY_VERIFY_WITH_TIMEOUT(!master.session.Link().Online(), Bound);
    QCOMPARE(vanished.size(), 1);
    // Half of the 7 reply bytes, rounded down, is 3: 01 03 02. They stay in the buffer after the
    // port has gone offline.
    QCOMPARE(ReceiveBufferBytes(master.session.Buffer()), GoodReply(Request::Read).left(3));
    QVERIFY(!master.port.Open());
    // Sending on an offline link fails and reports it. The single error compared next comes from
    // this call, so losing the connection reported none by itself.
    QVERIFY(!master.session.Link().Send(request.Bytes()));
    QCOMPARE(master.linkHost.errors, QStringList{QString::fromLatin1(OfflineText)});

    // Drops the 3 bytes of the cut reply, so that they cannot stand in front of the next one.
    master.session.Buffer().Clear();
    master.session.Link().Open(); // as the next command does
    QVERIFY(master.session.Link().Online());
    std::uint16_t value = 0;
    QVERIFY(ReadRegister(master.session, 1, 0, value));
    QCOMPARE(value, 0x1234);
    // Covers both openings: neither gave the warning that refusedConnection() expects.
    QVERIFY(master.linkHost.warnings.isEmpty());
}

void TestEngineTcp::refusedConnection() {
    quint16 port = 0;
    {
        QTcpServer server; // a port that was free a moment ago, and nobody listens on now
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Must be read inside the block: the server stops listening when it is destroyed at the
        // end, and that is what makes the later connection fail.
        port = server.serverPort();
    }
    QVERIFY(PointCom1At(QStringLiteral("tcp://127.0.0.1:%1").arg(port)));
    // The attempt to connect happens during construction, so the warning and its cause are already
    // recorded when the checks begin.
    Master master;
    QVERIFY(!master.session.Link().Online());
    QCOMPARE(master.linkHost.warnings, QStringList{QString::fromLatin1(PortOpenFailedText)});
    QCOMPARE(master.linkHost.openCauses.size(), 1);
    const QString cause = master.linkHost.openCauses[0];
    // The cause must name both the reason and the address tried, so a user can tell a wrong port
    // from a slave that is not running.
    QVERIFY2(cause.contains(u"refused") && cause.contains(QStringLiteral("127.0.0.1:%1").arg(port)),
             qPrintable(cause));
}

QTEST_GUILESS_MAIN(TestEngineTcp)
#include "test_engine_tcp.moc"
