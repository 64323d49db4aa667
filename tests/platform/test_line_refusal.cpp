// Which devices are pseudo-terminals, told from their device numbers (Linux's
// Documentation/admin-guide/devices.txt) and from open descriptors, and when a refused line
// setting keeps the port from opening.

#include "platform/ports/line_refusal.h"

#include <QtTest>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

// Two of the tests pass plain numbers and flags, so the devices they name need not exist; only the
// descriptor test opens real ones.
class TestLineRefusal : public QObject {
    Q_OBJECT
private slots:
    void pseudoTerminalDevices_data();
    void pseudoTerminalDevices();
    void pseudoTerminalDescriptors();
    void refusalKeepsPortClosed_data();
    void refusalKeepsPortClosed();
};

void TestLineRefusal::pseudoTerminalDevices_data() {
    QTest::addColumn<unsigned>("major");
    QTest::addColumn<unsigned>("minor");
    QTest::addColumn<bool>("pty");
    // Majors 136 and 143 are the two ends of the range for Unix98 slaves, and 1048575 is the
    // largest minor number that fits in 20 bits.
    QTest::newRow("/dev/pts/0") << 136u << 0u << true;
    QTest::newRow("/dev/pts/1048575") << 143u << 1048575u << true;
    QTest::newRow("Unix98 master") << 128u << 0u << true;
    // Major 5 is shared: minor 2 is a pseudo-terminal master, while 0 and 1 below are not, so the
    // major alone cannot decide.
    QTest::newRow("/dev/ptmx") << 5u << 2u << true;
    QTest::newRow("BSD slave /dev/ttyp0") << 3u << 0u << true;
    QTest::newRow("BSD master /dev/ptyp0") << 2u << 0u << true;
    QTest::newRow("/dev/tty") << 5u << 0u << false;
    QTest::newRow("/dev/console") << 5u << 1u << false;
    // Major 4 lies between the pseudo-terminal majors 3 and 5, so a simple range from 2 to 5 would
    // be wrong.
    QTest::newRow("/dev/ttyS0") << 4u << 64u << false;
    QTest::newRow("/dev/ttyUSB0") << 188u << 0u << false;
    QTest::newRow("/dev/ttyACM0") << 166u << 0u << false;
    QTest::newRow("/dev/ttyAMA0") << 204u << 64u << false;
    QTest::newRow("/dev/null") << 1u << 3u << false;
}

void TestLineRefusal::pseudoTerminalDevices() {
    QFETCH(unsigned, major);
    QFETCH(unsigned, minor);
    QFETCH(bool, pty);
    QCOMPARE(IsPseudoTerminalDevice(major, minor), pty);
}

void TestLineRefusal::pseudoTerminalDescriptors() {
    int master = -1;
    int slave = -1;
    // The null pointers leave out the slave's name and keep the default terminal settings and
    // window size.
    QCOMPARE(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    QVERIFY(IsPseudoTerminal(slave));
    QVERIFY(IsPseudoTerminal(master));
    close(master);
    close(slave);

    const int null = open("/dev/null", O_RDWR);
    QVERIFY(null >= 0);
    QVERIFY(!IsPseudoTerminal(null)); // a character device, but no terminal
    close(null);
    // A pipe is no character device at all, so its device number must not be judged as one.
    int pipeEnds[2] = {-1, -1};
    QCOMPARE(pipe(pipeEnds), 0);
    QVERIFY(!IsPseudoTerminal(pipeEnds[0]));
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    // An invalid descriptor is answered with false, not with an error.
    QVERIFY(!IsPseudoTerminal(-1));
}

void TestLineRefusal::refusalKeepsPortClosed_data() {
    QTest::addColumn<bool>("baud");
    QTest::addColumn<bool>("dataBits");
    QTest::addColumn<bool>("parity");
    QTest::addColumn<bool>("stopBits");
    QTest::addColumn<bool>("pty");
    QTest::addColumn<bool>("keepsClosed");
    QTest::newRow("UART, all taken") << false << false << false << false << false << false;
    // On a real line one refused setting is enough, shown for the four settings one at a time.
    QTest::newRow("UART, baud refused") << true << false << false << false << false << true;
    QTest::newRow("UART, 7 bits refused") << false << true << false << false << false << true;
    QTest::newRow("UART, parity refused") << false << false << true << false << false << true;
    QTest::newRow("UART, 2 stop bits refused") << false << false << false << true << false << true;
    // On a pseudo-terminal refusals do not count, not even all four together.
    QTest::newRow("pty, 7 bits refused") << false << true << false << false << true << false;
    QTest::newRow("pty, all refused") << true << true << true << true << true << false;
    QTest::newRow("pty, all taken") << false << false << false << false << true << false;
}

void TestLineRefusal::refusalKeepsPortClosed() {
    QFETCH(bool, baud);
    QFETCH(bool, dataBits);
    QFETCH(bool, parity);
    QFETCH(bool, stopBits);
    QFETCH(bool, pty);
    QFETCH(bool, keepsClosed);
    // The four flags are given by position and are all bool, so a changed order would still
    // compile. No row would show it, because each refusal alone gives the same answer.
    QCOMPARE(RefusalKeepsPortClosed(LineRefusals{baud, dataBits, parity, stopBits}, pty),
             keepsClosed);
}

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestLineRefusal)
#include "test_line_refusal.moc"
