// The serial component over a real pseudo-terminal, against the simulated slave: exchanges
// through the component and through port control, settings and lines a pty lacks, the output
// buffer, discarding, opening failures, and a device that vanishes and comes back.

#include "fake_link_host.h"
#include "modbus/frame/modbus_frame.h"
#include "platform/ports/mapped_com_port.h"
#include "platform/ports/qt_com_port.h"
#include "platform/store/registry_store.h"
#include "port_map.h"
#include "pty_pair.h"
#include "simulated_slave.h"

#include "link/link_timers.h"
#include "link/port_control.h"
#include "link/receive_buffer.h"
#include "settings/comm_settings.h"

#include <QDir>
#include <QFile>
#include <QSerialPort>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int Bound = 5000; // ms: every wait for the peer ends by then

QByteArray Bytes(const ModbusFrame &frame) {
    const auto bytes = frame.Bytes();
    return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

ModbusFrame ReadRequest(std::uint16_t reg) {
    ModbusFrame frame = BuildReadFrame(1, reg);
    AppendCrc(frame);
    return frame;
}

// The reply to reading register 0 holding 1234h.
const QByteArray ReadReply = QByteArray::fromHex("0103021234B533");

QByteArray ReceiveBufferBytes(const ReceiveBuffer &buffer) {
    QByteArray bytes;
    for (std::int32_t k = 0; k < buffer.count; ++k)
        bytes.append(static_cast<char>(buffer.Byte(k)));
    return bytes;
}

// Port control on the test's port: a link of its own with the real tick timers, the delays it
// reads, and the window's side recorded.
struct LinkRig {
    explicit LinkRig(ComPort &port) : link(port, timers.Waits(), host, settings) {}
    LinkTimers timers;
    FakeLinkHost host;
    TCommSettings settings;
    PortLink link;
};

// The other end of a pseudo-terminal, held by the test and read only once asked to.
class UnreadPeer {
public:
    ~UnreadPeer() { StopDraining(); }
    bool IsOpen() const { return pty_.IsOpen(); }
    QString Path() const { return pty_.SlavePath(); }
    bool Send(const QByteArray &bytes) {
        return write(pty_.Master(), bytes.constData(), static_cast<std::size_t>(bytes.size())) ==
               bytes.size();
    }

    // From now on whatever arrives is read and dropped, from the event loop.
    void Drain() {
        drain_ = std::make_unique<QSocketNotifier>(pty_.Master(), QSocketNotifier::Read);
        QObject::connect(drain_.get(), &QSocketNotifier::activated, drain_.get(), [this] {
            char bytes[4096];
            while (read(pty_.Master(), bytes, sizeof bytes) > 0) {
            }
        });
    }
    void StopDraining() { drain_.reset(); }

private:
    PtyPair pty_;
    std::unique_ptr<QSocketNotifier> drain_;
};

} // namespace

class TestQtComPort : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exchangeThroughSymlink();
    void exchangeThroughPortControl_data();
    void exchangeThroughPortControl();
    void settingsAndLinesThePtyLacks();
    void refusedSettingOnAUartKeepsPortClosed_data();
    void refusedSettingOnAUartKeepsPortClosed();
    void outputBufferCountsUntilSent();
    void flushInDiscardsWaitingBytes();
    void replyLargerThanKilobyteTakenWhole();
    void waitForInputOnThePortAlone();
    void waitForInputThroughTheMapping();
    void waitForInputKeepsTheOrder_data();
    void waitForInputKeepsTheOrder();
    void openFailures();
    void closeAndReopen();
    void vanishWhileIdle();
    void vanishMidExchangeThenPeerReturns();

private:
    void WritePorts(const QString &com1);
    void CollectInto(QByteArray &received);

    QTemporaryDir dir_;
    QString link_;
    std::unique_ptr<SimulatedSlave> slave_;
    std::unique_ptr<QtComPort> port_;
};

void TestQtComPort::initTestCase() {
    QVERIFY(dir_.isValid());
    // Never the user's settings: the [PORTS] mapping lives in a settings file of our own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
    link_ = dir_.filePath(QStringLiteral("com1"));
    WritePorts(link_);
}

void TestQtComPort::init() {
    slave_ = std::make_unique<SimulatedSlave>(link_, dir_.filePath(QStringLiteral("slave.log")));
    port_ = std::make_unique<QtComPort>();
    port_->SetComNumber(1);
}

void TestQtComPort::cleanup() {
    port_.reset();
    slave_.reset();
    QFile::remove(dir_.filePath(QStringLiteral("slave.log")));
}

void TestQtComPort::WritePorts(const QString &com1) {
    QVERIFY(MapComPorts({{1, com1}, {2, dir_.filePath(QStringLiteral("no-such-device"))}}));
}

// Takes every reported byte, as the link does, into the given array.
void TestQtComPort::CollectInto(QByteArray &received) {
    connect(port_.get(), &ComPort::BytesWaiting, this, [&received](ComPort *cp, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i)
            received.append(static_cast<char>(cp->TakeByte()));
    });
}

void TestQtComPort::exchangeThroughSymlink() {
    QVERIFY(slave_->Start({"--set", "0=0x1234"}));
    QVERIFY(QFileInfo(link_).isSymLink());
    QByteArray received;
    CollectInto(received);
    QSignalSpy receivedLight(port_.get(), &ComPort::Received);
    QSignalSpy transmittedLight(port_.get(), &ComPort::Transmitted);
    port_->SetOpen(true);
    QVERIFY(port_->Open());
    QCOMPARE(port_->DeviceName(), link_);
    port_->QueueBytes(Bytes(ReadRequest(0)));
    QTRY_COMPARE_WITH_TIMEOUT(received, ReadReply, Bound);
    QCOMPARE(transmittedLight.count(), 1);
    QVERIFY(receivedLight.count() >= 1);
}

void TestQtComPort::exchangeThroughPortControl_data() {
    QTest::addColumn<bool>("converter");
    QTest::addColumn<int>("transmissionDelay");
    QTest::newRow("direct") << false << 0;
    QTest::newRow("direct, delay 20") << false << 20;
    QTest::newRow("converter: no CTS on a pty") << true << 0;
}

void TestQtComPort::exchangeThroughPortControl() {
    QFETCH(bool, converter);
    QFETCH(int, transmissionDelay);
    QVERIFY(slave_->Start({"--set", "0=0x1234"}));
    LinkRig rig(*port_);
    FakeLinkHost &host = rig.host;
    PortLink &link = rig.link;
    host.usb = converter;
    rig.settings.TransmissionDelay = transmissionDelay;
    link.Open();
    QVERIFY(link.Online());
    QVERIFY(host.warnings.isEmpty());
    QVERIFY(link.Send(ReadRequest(0).Bytes()));
    QCOMPARE(port_->Rts(), !converter); // the converter path lowers RTS once drained
    QTRY_COMPARE_WITH_TIMEOUT(link.Buffer().count, ReadReply.size(), Bound);
    QCOMPARE(ReceiveBufferBytes(link.Buffer()), ReadReply);
    QVERIFY(link.Buffer().dataArrived);
    QVERIFY(host.errors.isEmpty());
}

// A pseudo-terminal takes neither parity nor 7 data bits and has no modem lines: the port still
// opens, the lines are kept, and CTS reads as off.
void TestQtComPort::settingsAndLinesThePtyLacks() {
    QVERIFY(slave_->Start({"--set", "0=0x1234"}));
    port_->SetBaud(19200);
    port_->SetParity(ParityCode::Even);
    port_->SetDataBits(7);
    port_->SetStopBits(2);
    port_->SetOpen(true);
    QVERIFY(port_->Open());
    port_->SetDtr(true);
    port_->SetRts(true);
    QVERIFY(port_->Rts());
    port_->SetRts(false);
    QVERIFY(!port_->Rts());
    QVERIFY(!port_->Cts());
    QByteArray received;
    CollectInto(received);
    port_->QueueBytes(Bytes(ReadRequest(0)));
    QTRY_COMPARE_WITH_TIMEOUT(received, ReadReply, Bound);
    port_->SetOpen(false);
    QVERIFY(!port_->Cts());
}

// A pty refuses 7 data bits. Taken for a UART, it cannot be opened with them: the warning,
// offline, nothing sent; with settings it takes, it opens. Known as a pty, it opens as ever.
void TestQtComPort::refusedSettingOnAUartKeepsPortClosed_data() {
    QTest::addColumn<bool>("takenForUart");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<bool>("opens");
    QTest::newRow("UART, 7 data bits refused") << true << 7 << false;
    QTest::newRow("UART, 8 data bits taken") << true << 8 << true;
    QTest::newRow("pty, 7 data bits refused") << false << 7 << true;
}

void TestQtComPort::refusedSettingOnAUartKeepsPortClosed() {
    QFETCH(bool, takenForUart);
    QFETCH(int, dataBits);
    QFETCH(bool, opens);
    QVERIFY(slave_->Start({"--set", "0=0x1234"}));
    LinkRig rig(*port_);
    FakeLinkHost &host = rig.host;
    PortLink &link = rig.link;
    int checks = 0;
    if (takenForUart)
        port_->SetPseudoTerminalCheck([&checks](DeviceHandle) {
            ++checks;
            return false;
        });
    port_->SetBaud(19200);
    port_->SetDataBits(dataBits);

    link.Open();
    QCOMPARE(link.Online(), opens);
    QCOMPARE(port_->Open(), opens);
    const QStringList warned{QString::fromLatin1(PortOpenFailedText)};
    QCOMPARE(host.warnings, opens ? QStringList{} : warned);
    QCOMPARE(link.Send(ReadRequest(0).Bytes()), opens);
    if (opens) {
        QTRY_COMPARE_WITH_TIMEOUT(ReceiveBufferBytes(link.Buffer()), ReadReply, Bound);
        return;
    }
    QVERIFY(checks > 0);
    QCOMPARE(host.errors, QStringList{QString::fromLatin1(OfflineText)});
    QTest::qWait(100);
    QVERIFY(!slave_->Log().contains(QLatin1String("rx "))); // nothing reached the line
    // A setting the device takes opens it again: the refused attempt left it closed.
    port_->SetDataBits(8);
    link.Open();
    QVERIFY(link.Online());
    QVERIFY(link.Send(ReadRequest(0).Bytes()));
    QTRY_COMPARE_WITH_TIMEOUT(ReceiveBufferBytes(link.Buffer()), ReadReply, Bound);
}

// A frame is handed to the driver at once. What the driver cannot take yet, because the peer
// does not read and the pty's buffers are full, waits in the component and counts until it
// has been passed on.
void TestQtComPort::outputBufferCountsUntilSent() {
    UnreadPeer peer;
    QVERIFY(peer.IsOpen());
    WritePorts(peer.Path());
    port_->SetOpen(true);
    QCOMPARE(port_->BytesUnsent(), 0u);
    QCOMPARE(port_->QueueRoom(), 4096);
    port_->QueueBytes(Bytes(ReadRequest(0)));
    QCOMPARE(port_->BytesUnsent(), 0u);
    const QByteArray block(1024, '\x55');
    for (int i = 0; i < 1000 && port_->BytesUnsent() == 0; ++i)
        port_->QueueBytes(block);
    const std::uint32_t queued = port_->BytesUnsent();
    QVERIFY(queued > 0);
    QVERIFY(queued <= 1024);
    QCOMPARE(port_->QueueRoom(), 4096 - queued);
    peer.Drain();
    QTRY_COMPARE_WITH_TIMEOUT(port_->BytesUnsent(), 0u, Bound);
    peer.StopDraining();
    port_->SetOpen(false);
    QCOMPARE(port_->BytesUnsent(), 0u);
}

void TestQtComPort::flushInDiscardsWaitingBytes() {
    QVERIFY(slave_->Start({"--set", "0=0x1234"}));
    std::uint32_t waiting = 0;
    connect(port_.get(), &ComPort::BytesWaiting, this,
            [&waiting](ComPort *, std::uint32_t count) { waiting = count; });
    port_->SetOpen(true);
    port_->QueueBytes(Bytes(ReadRequest(0)));
    QTRY_COMPARE_WITH_TIMEOUT(waiting, 7u, Bound);
    port_->DiscardInput();
    port_->DiscardOutput();
    QVERIFY_THROWS_EXCEPTION(PortError, port_->TakeByte());
    // The line still works afterwards.
    QByteArray received;
    CollectInto(received);
    port_->QueueBytes(Bytes(ReadRequest(0)));
    QTRY_COMPARE_WITH_TIMEOUT(received, ReadReply, Bound);
}

void TestQtComPort::replyLargerThanKilobyteTakenWhole() {
    QVERIFY(slave_->Start({"--set", "0=0x1234", "--extra", "3000"}));
    QByteArray received;
    CollectInto(received);
    port_->SetOpen(true);
    port_->QueueBytes(Bytes(ReadRequest(0)));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 3007, Bound);
    QCOMPARE(received, ReadReply + QByteArray(3000, '\x55'));
}

// The reply wait's first look: the port alone, outside the event loop. What comes is held for
// the caller, who asked; a quiet line is no failure of the port.
void TestQtComPort::waitForInputOnThePortAlone() {
    UnreadPeer peer;
    QVERIFY(peer.IsOpen());
    WritePorts(peer.Path());
    QCOMPARE(port_->WaitForInput(std::chrono::milliseconds(1)), 0u); // closed
    port_->SetOpen(true);
    QByteArray received;
    CollectInto(received);
    QSignalSpy announced(port_.get(), &ComPort::BytesWaiting);
    QSignalSpy receivedLight(port_.get(), &ComPort::Received);
    QSignalSpy vanished(port_.get(), &ComPort::Vanished);

    QCOMPARE(port_->WaitForInput(std::chrono::milliseconds(20)), 0u);

    // The bytes are the caller's: held for it to take, not announced to anyone else.
    QVERIFY(peer.Send("\x01\x03\x02"));
    QCOMPARE(port_->WaitForInput(std::chrono::milliseconds(Bound)), 3u);
    std::array<std::uint8_t, 3> taken{};
    port_->TakeBytes(taken);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(taken.data()), 3), "\x01\x03\x02");
    QCOMPARE(receivedLight.count(), 1);
    QVERIFY_THROWS_EXCEPTION(PortError, port_->TakeByte()); // nothing more was held

    // The quiet wait left nothing behind: the port goes on as before, through the loop.
    QCOMPARE(port_->WaitForInput(std::chrono::milliseconds(1)), 0u);
    QVERIFY(peer.Send("\x12\x34"));
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("\x12\x34"), Bound);
    QCOMPARE(announced.count(), 1);
    QCOMPARE(announced.front().at(1).value<std::uint32_t>(), 2u);
    QVERIFY(port_->Open());
    QCOMPARE(vanished.count(), 0);
}

// ComN as the settings map it wraps the serial component: a wait on it lets the component
// wait, the bytes are taken through ComN, and the lights hear of them once, from ComN.
void TestQtComPort::waitForInputThroughTheMapping() {
    UnreadPeer peer;
    QVERIFY(peer.IsOpen());
    WritePorts(peer.Path());
    MappedComPort mapped;
    mapped.SetComNumber(1);
    mapped.SetOpen(true);
    QVERIFY(mapped.Open());
    int announced = 0;
    connect(&mapped, &ComPort::BytesWaiting, this, [&] { ++announced; });
    QSignalSpy receivedLight(&mapped, &ComPort::Received);
    QVERIFY(peer.Send("\x01\x03\x02"));
    QCOMPARE(mapped.WaitForInput(std::chrono::milliseconds(Bound)), 3u);
    std::array<std::uint8_t, 3> taken{};
    mapped.TakeBytes(taken);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(taken.data()), 3), "\x01\x03\x02");
    QCOMPARE(receivedLight.count(), 1);
    QCOMPARE(announced, 0);
}

// Bytes are taken in the order they came, whichever way each part came in: through the loop
// into QSerialPort, or through a wait on the port alone, and whether or not the receiver took
// them when they were first announced.
void TestQtComPort::waitForInputKeepsTheOrder_data() {
    QTest::addColumn<bool>("firstDirect");
    QTest::newRow("the loop's bytes first, untaken") << false;
    QTest::newRow("a direct wait's bytes first, untaken") << true;
}

void TestQtComPort::waitForInputKeepsTheOrder() {
    QFETCH(bool, firstDirect);
    UnreadPeer peer;
    QVERIFY(peer.IsOpen());
    WritePorts(peer.Path());
    port_->SetOpen(true);
    QByteArray received;
    std::uint32_t lastAnnounced = 0;
    bool take = false;
    connect(port_.get(), &ComPort::BytesWaiting, this, [&](ComPort *cp, std::uint32_t n) {
        lastAnnounced = n;
        if (!take)
            return;
        std::array<std::uint8_t, 16> bytes{};
        cp->TakeBytes(std::span(bytes).first(n));
        received.append(reinterpret_cast<const char *>(bytes.data()), n);
    });

    QVERIFY(peer.Send("AB"));
    if (firstDirect)
        QCOMPARE(port_->WaitForInput(std::chrono::milliseconds(Bound)), 2u);
    else
        QTRY_COMPARE_WITH_TIMEOUT(lastAnnounced, 2u, Bound);
    QCOMPARE(received, QByteArray());

    take = true;
    QVERIFY(peer.Send("CD"));
    if (!firstDirect) // QSerialPort holds AB: the wait must leave CD to the loop behind them
        QCOMPARE(port_->WaitForInput(std::chrono::milliseconds(20)), 0u);
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("ABCD"), Bound);
    QCOMPARE(lastAnnounced, 4u);
}

void TestQtComPort::openFailures() {
    // COM1's link does not exist while no slave runs; COM2 names a path that never exists.
    for (int com : {1, 2}) {
        port_->SetComNumber(com);
        QVERIFY_THROWS_EXCEPTION(PortError, port_->SetOpen(true));
        QVERIFY(!port_->Open());
    }
    // Through port control: the warning once, offline.
    LinkRig rig(*port_);
    FakeLinkHost &host = rig.host;
    PortLink &link = rig.link;
    host.selected = 1;
    link.Open();
    QVERIFY(!link.Online());
    QCOMPARE(host.warnings, QStringList{QString::fromLatin1(PortOpenFailedText)});
}

void TestQtComPort::closeAndReopen() {
    QVERIFY(slave_->Start({"--set", "0=0x1234"}));
    QByteArray received;
    CollectInto(received);
    port_->SetOpen(true);
    port_->SetOpen(true); // already open: nothing happens
    port_->SetOpen(false);
    QVERIFY(!port_->Open());
    port_->SetOpen(false);
    QVERIFY_THROWS_EXCEPTION(PortError, port_->QueueBytes("x"));
    port_->SetOpen(true);
    port_->QueueBytes(Bytes(ReadRequest(0)));
    QTRY_COMPARE_WITH_TIMEOUT(received, ReadReply, Bound);
}

// The peer goes away while the port is open and idle: the component closes the port once,
// without the flood of read errors a dead descriptor raises, and the link goes offline.
void TestQtComPort::vanishWhileIdle() {
    QVERIFY(slave_->Start());
    LinkRig rig(*port_);
    FakeLinkHost &host = rig.host;
    PortLink &link = rig.link;
    link.Open();
    QVERIFY(link.Online());
    auto *serial = port_->findChild<QSerialPort *>();
    QVERIFY(serial);
    int errors = 0;
    connect(
        serial, &QSerialPort::errorOccurred, this,
        [&errors](QSerialPort::SerialPortError error) { errors += error != QSerialPort::NoError; });
    QSignalSpy vanished(port_.get(), &ComPort::Vanished);
    slave_->Kill();
    QTRY_VERIFY_WITH_TIMEOUT(!port_->Open(), Bound);
    QVERIFY(!link.Online());
    QTest::qWait(300); // a dead descriptor left open would raise errors all this time
    QCOMPARE(vanished.count(), 1);
    QVERIFY2(errors < 100, qPrintable(QStringLiteral("%1 errors").arg(errors)));
    QVERIFY(!link.Send(ReadRequest(0).Bytes()));
    QCOMPARE(host.errors, QStringList{QString::fromLatin1(OfflineText)});
}

void TestQtComPort::vanishMidExchangeThenPeerReturns() {
    QVERIFY(slave_->Start({"--set", "0=0x1234", "--delay-ms", "3000"}));
    LinkRig rig(*port_);
    FakeLinkHost &host = rig.host;
    PortLink &link = rig.link;
    link.Open();
    QVERIFY(link.Send(ReadRequest(0).Bytes()));
    QTRY_VERIFY_WITH_TIMEOUT(slave_->Log().contains(QStringLiteral("rx 01 03")), Bound);
    slave_->Kill(); // while the slave holds its reply back
    QTRY_VERIFY_WITH_TIMEOUT(!link.Online(), Bound);
    QCOMPARE(link.Buffer().count, 0);
    QVERIFY(!link.Send(ReadRequest(0).Bytes()));
    QCOMPARE(host.errors.size(), 1);

    // The peer comes back on the same link: the next opening works.
    SimulatedSlave again(link_);
    QVERIFY(again.Start({"--set", "0=0x1234"}));
    link.Open();
    QVERIFY(link.Online());
    QVERIFY(link.Send(ReadRequest(0).Bytes()));
    QTRY_COMPARE_WITH_TIMEOUT(ReceiveBufferBytes(link.Buffer()), ReadReply, Bound);
    QVERIFY(host.warnings.isEmpty());
}

QTEST_GUILESS_MAIN(TestQtComPort)
#include "test_qt_com_port.moc"
