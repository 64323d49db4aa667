// Line noise while the tester is idle, between two commands: a burst, a frame that looks like a
// reply, and more than the reception buffer's 1000 bytes, which wrap round to its first
// position; on a plain and on an echoing line, toward the tester alone or toward the slave too.
// The production serial component on a pseudo-terminal takes the noise into the reception buffer
// as the wrap rule says, and the next exchange of each kind goes through undisturbed: one
// request, no dialog, the value and the label of the slave's reply.

#include "line_tap.h"
#include "pty_master.h"
#include "reply_model.h"

#include "simulated_slave.h"

#include "link/port_control.h"
#include "link/receive_buffer.h"
#include "modbus/master_session.h"
#include "modbus/transactions.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(Request)

namespace {

// Nothing here waits out a watchdog period: an ample one costs no time and rides out a busy
// machine.
constexpr std::chrono::milliseconds ResponseDelay{20};
// The slave ends a frame whose length it cannot tell after 50 ms of silence: then the garbage
// it heard is gone and the next request starts afresh.
constexpr int SlaveSettlesMs = 200;
constexpr int Bound = 5000; // ms

QByteArray Noise(int length, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(length, '\0');
    for (char &byte : bytes)
        byte = static_cast<char>(random.bounded(256));
    return bytes;
}

// A reply the slave could have sent, with other contents than the next exchange will bring.
QByteArray ReplyLikeFrame(Request request) {
    QByteArray body = GoodReply(request).chopped(2);
    body[body.size() - 1] = static_cast<char>(~body[body.size() - 1]);
    return WithCrc(body);
}

int RequestsServed(const QString &log) {
    return static_cast<int>(log.count(QStringLiteral(" | ok")));
}

bool ReceiveBufferHolds(const ReceiveBuffer &buffer, const BufferModel &model) {
    if (buffer.count != model.Count() || buffer.dataArrived != model.Arrived())
        return false;
    for (int k = 0; k < BufferModel::Size; ++k)
        if (buffer.Byte(k) != model.At(k))
            return false;
    return true;
}

const std::pair<const char *, Request> Requests[] = {{"03h", Request::Read},
                                                     {"06h", Request::WriteSingle},
                                                     {"10h one", Request::WriteMulti},
                                                     {"10h two", Request::WriteTwo}};

} // namespace

class TestLineNoise : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void noiseBetweenCommands_data();
    void noiseBetweenCommands();

private:
    QTemporaryDir dir_;
    QString link_;
};

void TestLineNoise::initTestCase() {
    QVERIFY(dir_.isValid());
    link_ = dir_.filePath(QStringLiteral("com1"));
    QVERIFY(MapCom1(dir_.filePath(QStringLiteral("config")), link_));
}

void TestLineNoise::noiseBetweenCommands_data() {
    QTest::addColumn<Request>("request");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QByteArray>("noise");
    QTest::addColumn<bool>("towardSlave");

    for (const auto &[name, request] : Requests) {
        QTest::addRow("%s after a burst", name) << request << false << Noise(37, 1) << false;
        QTest::addRow("%s after a reply-like frame", name)
            << request << false << ReplyLikeFrame(request) << false;
        // The wrap rule: the 1000th byte fills the last position, the 1001st the first again.
        QTest::addRow("%s after 1000 bytes", name) << request << false << Noise(1000, 2) << false;
        QTest::addRow("%s after 1001 bytes", name) << request << false << Noise(1001, 3) << false;
        QTest::addRow("%s after 2345 bytes", name) << request << false << Noise(2345, 4) << false;
        QTest::addRow("%s after 1234 bytes, echoing line", name)
            << request << true << Noise(1234, 5) << false;
        QTest::addRow("%s after a burst heard by the slave too", name)
            << request << false << Noise(64, 6) << true;
        QTest::addRow("%s after 1500 bytes heard by the slave too, echoing line", name)
            << request << true << Noise(1500, 7) << true;
    }
}

void TestLineNoise::noiseBetweenCommands() {
    QFETCH(Request, request);
    QFETCH(bool, echo);
    QFETCH(QByteArray, noise);
    QFETCH(bool, towardSlave);

    SimulatedSlave slave(dir_.filePath(QStringLiteral("slave")),
                         dir_.filePath(QStringLiteral("%1.log").arg(QTest::currentDataTag())));
    QStringList switches{"--set", "0=0x1234"};
    if (echo)
        switches << QStringLiteral("--echo");
    QVERIFY(slave.Start(switches));
    LineTap tap(link_, slave.PtyPath());
    QVERIFY(tap.IsOpen());
    PtyMaster master(ResponseDelay);
    QVERIFY(master.session.Link().Online());
    master.session.SetEchoSuppression(echo);

    // A first command leaves its exchange in the buffer, as every command does.
    std::uint16_t value = 0;
    QVERIFY(ReadRegister(master.session, 1, 0, value));
    BufferModel expected;
    if (echo)
        expected.Deliver(RequestFrame(Request::Read));
    expected.Deliver(GoodReply(Request::Read));
    QTRY_COMPARE_WITH_TIMEOUT(master.Received(), qint64(expected.Count()), Bound);

    // Noise while nothing waits for a reply; an echoing slave returns what it heard of it.
    tap.NoiseToTester(noise);
    if (towardSlave)
        tap.NoiseToSlave(noise);
    const QByteArray heard = echo && towardSlave ? noise + noise : noise;
    QTRY_COMPARE_WITH_TIMEOUT(master.Received(), qint64(expected.Count() + heard.size()), Bound);
    expected.Deliver(heard);
    QVERIFY(ReceiveBufferHolds(master.session.Buffer(), expected));
    if (towardSlave)
        QTest::qWait(SlaveSettlesMs);

    // The next command as if nothing had happened.
    master.engineHost.ClearRecord();
    const int sentBefore = master.transmitted;
    value = 0xFFFF;
    QVERIFY(TransactionFor(master.session, request, value));
    if (request == Request::Read)
        QCOMPARE(value, 0x1234);
    QCOMPARE(master.transmitted - sentBefore, 1);
    QCOMPARE(master.engineHost.dialogs, QStringList{});
    QCOMPARE(master.engineHost.labelReceive, HexText(GoodReply(request)));
    QCOMPARE(master.linkHost.warnings, QStringList{});
    QCOMPARE(master.linkHost.errors, QStringList{});
    QCOMPARE(master.session.Buffer().count,
             int((echo ? RequestFrame(request).size() : 0) + GoodReply(request).size()));
    QTRY_COMPARE_WITH_TIMEOUT(RequestsServed(slave.Log()), 2, Bound);
    // The slave did hear the noise, and threw it away.
    if (towardSlave)
        QVERIFY(slave.Log().count(QStringLiteral(" rx ")) > 2);
}

QTEST_GUILESS_MAIN(TestLineNoise)
#include "test_line_noise.moc"
