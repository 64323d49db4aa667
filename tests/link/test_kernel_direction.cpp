// Kernel RS485 direction control: the choice and the fall-back against a scripted driver, the
// send path that leaves RTS to the kernel, and a pseudo-terminal, which refuses RS485 mode and
// keeps the path that sets RTS from the tester.

#include "fake_link_host.h"
#include "scripted_com_port.h"

#include "link/link_timers.h"
#include "link/port_control.h"
#include "modbus/frame/modbus_frame.h"
#include "platform/ports/rs485_direction.h"
#include "settings/comm_settings.h"

#include <QtTest>
#include <cerrno>

namespace {

// A driver that answers from a script and keeps what it was given.
class ScriptedDriver : public Rs485Driver {
public:
    Rs485Config state{rs485::RtsAfterSend, 3, 4};
    int getError = 0;
    int setError = 0;
    bool ignoresSet = false; // takes the request and carries nothing out
    int sets = 0;

    int Get(Rs485Config &config) override {
        config = state;
        return getError;
    }
    int Set(const Rs485Config &config) override {
        ++sets;
        if (setError != 0)
            return setError;
        if (!ignoresSet)
            state = config;
        return 0;
    }
};

ModbusFrame ReadRequest() {
    ModbusFrame frame = BuildReadFrame(1, 0);
    AppendCrc(frame);
    return frame;
}

} // namespace

class TestKernelDirection : public QObject {
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void restoreGivesBackWhatWasThere();
    void sendPath_data();
    void sendPath();
};

void TestKernelDirection::choice_data() {
    QTest::addColumn<int>("getError");
    QTest::addColumn<int>("setError");
    QTest::addColumn<bool>("ignoresSet");
    QTest::addColumn<bool>("engaged");
    QTest::newRow("driver takes it") << 0 << 0 << false << true;
    QTest::newRow("pty: no RS485 at all") << ENOTTY << 0 << false << false;
    QTest::newRow("USB adapter refuses the mode") << 0 << EINVAL << false << false;
    QTest::newRow("accepted but not carried out") << 0 << 0 << true << false;
}

void TestKernelDirection::choice() {
    QFETCH(int, getError);
    QFETCH(int, setError);
    QFETCH(bool, ignoresSet);
    QFETCH(bool, engaged);
    ScriptedDriver driver;
    driver.getError = getError;
    driver.setError = setError;
    driver.ignoresSet = ignoresSet;
    const Rs485Config before = driver.state;
    KernelDirection direction;
    QCOMPARE(direction.Engage(driver), engaged);
    QCOMPARE(direction.Engaged(), engaged);
    if (engaged) {
        // RTS up while sending, down right after, no delays of its own.
        QCOMPARE(driver.state.flags, rs485::Enabled | rs485::RtsOnSend);
        QCOMPARE(driver.state.delayRtsBeforeSend, 0u);
        QCOMPARE(driver.state.delayRtsAfterSend, 0u);
    } else {
        QCOMPARE(driver.state, before);
    }
    // Asked again: an engaged driver stays so without a new request; a refusing one is not
    // asked again until the next opening.
    const int sets = driver.sets;
    QCOMPARE(direction.Engage(driver), engaged);
    QCOMPARE(driver.sets, sets);
    direction.Reset();
    driver.getError = 0;
    driver.setError = 0;
    driver.ignoresSet = false;
    QVERIFY(direction.Engage(driver));
}

void TestKernelDirection::restoreGivesBackWhatWasThere() {
    ScriptedDriver driver;
    driver.state = {rs485::Enabled | rs485::RtsAfterSend, 7, 9};
    const Rs485Config before = driver.state;
    KernelDirection direction;
    QVERIFY(direction.Engage(driver));
    QVERIFY(driver.state != before);
    direction.Restore(driver);
    QCOMPARE(driver.state, before);
    QVERIFY(!direction.Engaged());
    const int sets = driver.sets;
    direction.Restore(driver); // nothing more to give back
    QCOMPARE(driver.sets, sets);
}

void TestKernelDirection::sendPath_data() {
    QTest::addColumn<bool>("usb");
    QTest::addColumn<bool>("kernel");
    QTest::addColumn<QList<bool>>("rtsHistory");
    QTest::addColumn<QList<bool>>("kernelAsks");
    QTest::newRow("converter, kernel switches")
        << true << true << QList<bool>{} << QList<bool>{true};
    QTest::newRow("converter, driver refuses: RTS from the tester")
        << true << false << QList<bool>{true, false} << QList<bool>{true};
    QTest::newRow("direct path: kernel mode given up, RTS on")
        << false << true << QList<bool>{true} << QList<bool>{false};
}

void TestKernelDirection::sendPath() {
    QFETCH(bool, usb);
    QFETCH(bool, kernel);
    ScriptedComPort port;
    port.kernelRs485 = kernel;
    port.cts = true;
    LinkTimers timers;
    FakeLinkHost host;
    host.usb = usb;
    const TCommSettings settings;
    PortLink link(port, timers.Waits(), host, settings);
    link.Open();
    QVERIFY(link.Online());
    QVERIFY(link.Send(ReadRequest().Bytes()));
    QCOMPARE(port.sent.size(), 1);
    QTEST(port.rtsHistory, "rtsHistory");
    QTEST(port.kernelAsks, "kernelAsks");
    link.Close();
}

QTEST_GUILESS_MAIN(TestKernelDirection)
#include "test_kernel_direction.moc"
