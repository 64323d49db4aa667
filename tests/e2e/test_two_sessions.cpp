// Two engine sessions in one process, each on its own pseudo-terminal with its own simulated
// slave: every read returns its own slave's value and each session's records hold only its own
// attempts, also when one session's read runs inside the other's wait for a reply (the waits
// pump the event loop, so a second port's command can start there).

#include "engine_harness.h"
#include "port_map.h"
#include "simulated_slave.h"

#include "modbus/master_session.h"
#include "modbus/traffic/traffic_store.h"
#include "modbus/transactions.h"
#include "platform/ports/qt_com_port.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

constexpr std::chrono::milliseconds ResponseDelay{30};

// One port's master: the production serial component opened as ComN, with real timers.
struct PortMaster {
    explicit PortMaster(int comNumber) {
        linkHost.selected = comNumber - 1;
        session.Settings().ResponseDelay = static_cast<std::int32_t>(ResponseDelay.count());
        session.Timers().SetWatchdogInterval(ResponseDelay);
        session.Link().Open();
    }
    ~PortMaster() {
        if (session.Link().Online())
            session.Link().Close();
    }
    PortMaster(const PortMaster &) = delete;
    PortMaster &operator=(const PortMaster &) = delete;

    std::optional<std::uint16_t> Read(std::uint16_t reg) {
        std::uint16_t value = 0;
        if (!ReadRegister(session, 1, reg, value))
            return std::nullopt;
        return value;
    }
    // Slaves and registers of the session's records, in order.
    QStringList Records() const {
        QStringList rows;
        const TrafficStore &store = session.Records();
        for (auto k = store.FirstSequence(); k < store.EndSequence(); ++k) {
            const TrafficRecord &record = store.At(k);
            rows << QStringLiteral("%1:%2:%3")
                        .arg(record.reg)
                        .arg(int(record.cause))
                        .arg(QString::fromLatin1(record.request.toHex()));
        }
        return rows;
    }

    QtComPort port;
    FakeLinkHost linkHost;
    RecordingEngineHost engineHost;
    MasterSession session{port, linkHost, engineHost};
};

} // namespace

class TestTwoSessions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void interleavedReadsEachCorrect_data();
    void interleavedReadsEachCorrect();
    void readInsideTheOthersWait();

private:
    QTemporaryDir dir_;
    std::unique_ptr<SimulatedSlave> slaveA_;
    std::unique_ptr<SimulatedSlave> slaveB_;
};

void TestTwoSessions::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
    const QString linkA = dir_.filePath(QStringLiteral("com1"));
    const QString linkB = dir_.filePath(QStringLiteral("com2"));
    QVERIFY(MapComPorts({{1, linkA}, {2, linkB}}));
    // The same registers, other values: a reply that reached the wrong session shows.
    slaveA_ = std::make_unique<SimulatedSlave>(linkA);
    slaveB_ = std::make_unique<SimulatedSlave>(linkB);
    QVERIFY(slaveA_->Start({"--set", "5=505", "--set", "7=707", "--delay-ms", "60"}));
    QVERIFY(slaveB_->Start({"--set", "5=1505", "--set", "7=1707"}));
}

void TestTwoSessions::interleavedReadsEachCorrect_data() {
    QTest::addColumn<int>("rounds");
    QTest::newRow("one round") << 1;
    QTest::newRow("ten rounds") << 10;
}

// A read on one port, then one on the other, round after round.
void TestTwoSessions::interleavedReadsEachCorrect() {
    QFETCH(int, rounds);
    PortMaster a(1);
    PortMaster b(2);
    QVERIFY(a.session.Link().Online());
    QVERIFY(b.session.Link().Online());
    for (int i = 0; i < rounds; ++i) {
        const std::uint16_t reg = i % 2 == 0 ? 5 : 7;
        QCOMPARE(a.Read(reg), std::optional<std::uint16_t>(reg == 5 ? 505 : 707));
        QCOMPARE(b.Read(reg), std::optional<std::uint16_t>(reg == 5 ? 1505 : 1707));
    }
    QCOMPARE(a.session.Records().Size(), std::size_t(rounds));
    QCOMPARE(b.session.Records().Size(), std::size_t(rounds));
    QCOMPARE(int(a.session.Retry().count), 0);
    QCOMPARE(int(b.session.Retry().count), 0);
}

// Slave A answers after 60 ms; while A's read waits, B's read starts from the event loop and
// runs to its end inside A's wait. Each gets its own slave's value, and A's reply is not lost
// to B's clearing of a shared buffer.
void TestTwoSessions::readInsideTheOthersWait() {
    PortMaster a(1);
    PortMaster b(2);
    std::optional<std::uint16_t> valueB;
    bool bRanInsideA = false;
    bool aWaiting = false;
    QTimer::singleShot(15, &b.port, [&] {
        bRanInsideA = aWaiting;
        valueB = b.Read(7);
    });
    aWaiting = true;
    const std::optional<std::uint16_t> valueA = a.Read(5);
    aWaiting = false;
    QVERIFY(bRanInsideA);
    QCOMPARE(valueA, std::optional<std::uint16_t>(505));
    QCOMPARE(valueB, std::optional<std::uint16_t>(1707));
    QCOMPARE(a.Records(),
             QStringList{QStringLiteral("5:%1:010300050001940b").arg(int(TrafficCause::Ok))});
    QCOMPARE(b.Records(),
             QStringList{QStringLiteral("7:%1:01030007000135cb").arg(int(TrafficCause::Ok))});
}

QTEST_MAIN(TestTwoSessions)
#include "test_two_sessions.moc"
