// Low-latency reads: what each answer of the driver comes to, the flag set and given back
// against a scripted driver, the link asking at the opening and on a change, and a real
// pseudo-terminal, which has no serial settings and says so with ENOTTY.

#include "fake_link_host.h"
#include "pty_pair.h"
#include "scripted_com_port.h"

#include "link/link_timers.h"
#include "link/port_control.h"
#include "platform/ports/low_latency.h"
#include "platform/ports/qt_com_port.h"
#include "settings/comm_settings.h"

#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

Q_DECLARE_METATYPE(LowLatencyState)

namespace {

// A driver that answers from a script and keeps the flags it was given.
class ScriptedFlags : public SerialFlags {
public:
    int flags = 0;
    int getError = 0;
    int setError = 0;
    bool ignoresSet = false; // takes the request and keeps its old flags
    QList<int> sets;

    int Get(int &out) override {
        out = flags;
        return getError;
    }
    int Set(int value) override {
        sets << value;
        if (setError != 0)
            return setError;
        if (!ignoresSet)
            flags = value;
        return 0;
    }
};

constexpr int OtherFlags = 0x0040 | 0x1000; // bits another program set, kept throughout

} // namespace

class TestLowLatency : public QObject {
    Q_OBJECT

private slots:
    void judge_data();
    void judge();
    void setAndGivenBack_data();
    void setAndGivenBack();
    void linkAsksAtOpeningAndOnChange();
    void pseudoTerminal_data();
    void pseudoTerminal();
};

// The errnos are those the kernel gives: ENOTTY from a pty or a driver without serial
// settings, EINVAL from some USB serial drivers, EPERM from a driver that wants privilege for
// any change, EIO from a device going away.
void TestLowLatency::judge_data() {
    QTest::addColumn<int>("readError");
    QTest::addColumn<int>("writeError");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("pty");
    QTest::addColumn<LowLatencyState>("state");
    QTest::addColumn<int>("error");
    using S = LowLatencyState;
    QTest::newRow("taken and kept") << 0 << 0 << true << false << S::On << 0;
    QTest::newRow("pty: ENOTTY") << ENOTTY << 0 << false << true << S::PseudoTerminal << ENOTTY;
    QTest::newRow("no serial settings: ENOTTY")
        << ENOTTY << 0 << false << false << S::NoSerialSettings << ENOTTY;
    QTest::newRow("no serial settings: EINVAL")
        << EINVAL << 0 << false << false << S::NoSerialSettings << EINVAL;
    QTest::newRow("read refused: EIO") << EIO << 0 << false << false << S::Refused << EIO;
    QTest::newRow("write refused: EPERM") << 0 << EPERM << false << false << S::Refused << EPERM;
    QTest::newRow("write refused: EINVAL") << 0 << EINVAL << false << false << S::Refused << EINVAL;
    QTest::newRow("taken, not kept") << 0 << 0 << false << false << S::Refused << 0;
}

void TestLowLatency::judge() {
    QFETCH(int, readError);
    QFETCH(int, writeError);
    QFETCH(bool, kept);
    QFETCH(bool, pty);
    QFETCH(LowLatencyState, state);
    QFETCH(int, error);
    const LowLatencyOutcome outcome = JudgeLowLatency({readError, writeError, kept, pty});
    QCOMPARE(outcome.state, state);
    QCOMPARE(outcome.error, error);
}

void TestLowLatency::setAndGivenBack_data() {
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("getError");
    QTest::addColumn<int>("setError");
    QTest::addColumn<bool>("ignoresSet");
    QTest::addColumn<LowLatencyState>("state");
    QTest::addColumn<int>("flagsWhileOpen");
    QTest::addColumn<int>("setsToEngage");
    using S = LowLatencyState;
    QTest::newRow("set, other flags kept")
        << OtherFlags << 0 << 0 << false << S::On << (OtherFlags | LowLatencyFlag) << 1;
    QTest::newRow("set before us: left alone") << (OtherFlags | LowLatencyFlag) << 0 << 0 << false
                                               << S::On << (OtherFlags | LowLatencyFlag) << 0;
    QTest::newRow("refused: EPERM")
        << OtherFlags << 0 << EPERM << false << S::Refused << OtherFlags << 1;
    QTest::newRow("taken, not kept: undone")
        << OtherFlags << 0 << 0 << true << S::Refused << OtherFlags << 2;
    QTest::newRow("no serial settings")
        << OtherFlags << ENOTTY << 0 << false << S::NoSerialSettings << OtherFlags << 0;
}

// Whatever the driver answered, at the closing it has exactly the flags it had before.
void TestLowLatency::setAndGivenBack() {
    QFETCH(int, before);
    QFETCH(int, getError);
    QFETCH(int, setError);
    QFETCH(bool, ignoresSet);
    QFETCH(LowLatencyState, state);
    ScriptedFlags driver;
    driver.flags = before;
    driver.getError = getError;
    driver.setError = setError;
    driver.ignoresSet = ignoresSet;
    LowLatencySwitch lowLatency;
    QCOMPARE(lowLatency.Engage(driver, false).state, state);
    QTEST(driver.flags, "flagsWhileOpen");
    QTEST(int(driver.sets.size()), "setsToEngage");
    // Asked again on the open port: the flag is there, nothing more is written.
    const auto sets = driver.sets.size();
    if (state == LowLatencyState::On) {
        QCOMPARE(lowLatency.Engage(driver, false).state, LowLatencyState::On);
        QCOMPARE(driver.sets.size(), sets);
    }
    lowLatency.Restore(driver);
    QCOMPARE(driver.flags, before);
    const auto setsAfterRestore = driver.sets.size();
    lowLatency.Restore(driver); // nothing left to give back
    QCOMPARE(driver.sets.size(), setsAfterRestore);
}

// Wanted before the opening: asked at it. Changed on the open port: asked at once. Closed: the
// outcome is gone with the port, and the next opening asks again.
void TestLowLatency::linkAsksAtOpeningAndOnChange() {
    ScriptedComPort port;
    port.lowLatencyAnswer = {LowLatencyState::Refused, EPERM};
    LinkTimers timers;
    FakeLinkHost host;
    const TCommSettings settings;
    PortLink link(port, timers.Waits(), host, settings);
    link.SetLowLatency(true);
    QVERIFY(port.lowLatencyAsks.isEmpty());
    link.Open();
    QVERIFY(link.Online());
    QCOMPARE(port.lowLatencyAsks, QList<bool>{true});
    QCOMPARE(link.LowLatency(), (LowLatencyOutcome{LowLatencyState::Refused, EPERM}));
    link.SetLowLatency(true); // no change: not asked again
    QCOMPARE(port.lowLatencyAsks.size(), 1);
    link.SetLowLatency(false);
    QCOMPARE(port.lowLatencyAsks, (QList<bool>{true, false}));
    QCOMPARE(link.LowLatency().state, LowLatencyState::Off);
    port.lowLatencyAnswer = {LowLatencyState::On, 0};
    link.SetLowLatency(true);
    QCOMPARE(link.LowLatency().state, LowLatencyState::On);
    link.Close();
    QCOMPARE(link.LowLatency().state, LowLatencyState::Off);
    link.Open();
    QCOMPARE(port.lowLatencyAsks, (QList<bool>{true, false, true, true}));
    link.Close();
}

void TestLowLatency::pseudoTerminal_data() {
    QTest::addColumn<bool>("knownAsPty");
    QTest::addColumn<LowLatencyState>("state");
    QTest::newRow("known as a pty") << true << LowLatencyState::PseudoTerminal;
    // A serial device whose driver has no serial settings answers as the pty does.
    QTest::newRow("taken for a serial device") << false << LowLatencyState::NoSerialSettings;
}

// The real kernel: a pty refuses TIOCGSERIAL with ENOTTY, the production component says so,
// and the port stays open and usable.
void TestLowLatency::pseudoTerminal() {
    QFETCH(bool, knownAsPty);
    PtyPair pty;
    QVERIFY(pty.IsOpen());
    const int fd = ::open(QFile::encodeName(pty.SlavePath()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    IoctlSerialFlags raw(fd);
    int flags = 0;
    QCOMPARE(raw.Get(flags), ENOTTY);
    ::close(fd);

    QtComPort port;
    port.SetDeviceOverride(pty.SlavePath());
    port.SetPseudoTerminalCheck([knownAsPty](DeviceHandle) { return knownAsPty; });
    LinkTimers timers;
    FakeLinkHost host;
    const TCommSettings settings;
    PortLink link(port, timers.Waits(), host, settings);
    link.SetLowLatency(true);
    link.Open();
    QVERIFY(link.Online());
    QTEST(link.LowLatency().state, "state");
    QCOMPARE(link.LowLatency().error, ENOTTY);
    const std::uint8_t frame[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    QVERIFY(link.Send(frame));
    QByteArray got;
    const auto arrived = [&] {
        char chunk[16];
        for (ssize_t n; (n = ::read(pty.Master(), chunk, sizeof chunk)) > 0;)
            got.append(chunk, n);
        return got.size() >= qsizetype(sizeof frame);
    };
    QTRY_VERIFY(arrived());
    QCOMPARE(got, QByteArray(reinterpret_cast<const char *>(frame), sizeof frame));
    link.SetLowLatency(false);
    QCOMPARE(link.LowLatency().state, LowLatencyState::Off);
    link.Close();
}

QTEST_GUILESS_MAIN(TestLowLatency)
#include "test_low_latency.moc"
