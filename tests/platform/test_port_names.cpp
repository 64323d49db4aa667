// Which device stands for COM port n: the [PORTS] entry of the settings store when there is one,
// otherwise the n-th device present, USB and ACM adapters first, each group in natural order.

#include "platform/ports/port_names.h"
#include "platform/ports/port_survey.h"
#include "platform/ports/serial_presence.h"
#include "platform/store/registry_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks the choice of a serial device in layers: first the ordering and choosing functions on
// plain values from tables, then the same decisions fed from a settings file and from a sysfs tree
// built in a temporary directory, and last the machine it runs on. Qt Test calls initTestCase
// first and pairs each test with the slot of the same name ending in _data. The tests share dir_
// and, under it, one settings file, which configuredDeviceFromStore writes and
// automaticOrderTakesOnlyRealDevices removes again before it looks at the real devices.
class TestPortNames : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void naturalOrder_data();
    void naturalOrder();
    void adaptersFirst_data();
    void adaptersFirst();
    void choice_data();
    void choice();
    void configuredDeviceFromStore();
    void realDevice_data();
    void realDevice();
    void kernelFactsFromSysfs_data();
    void kernelFactsFromSysfs();
    void automaticOrderTakesOnlyRealDevices();

private:
    QTemporaryDir dir_;
};

void TestPortNames::initTestCase() {
    QVERIFY(dir_.isValid());
    // Has to come before any lookup of the settings path, since the variable moves that path under
    // dir_, which is deleted together with the test object.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
}

void TestPortNames::naturalOrder_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("less");
    // Digit runs compare by value, 2 < 10; character by character '1' < '2' would put ttyUSB10
    // first.
    QTest::newRow("2 before 10") << "ttyUSB2"
                                 << "ttyUSB10" << true;
    QTest::newRow("10 after 2") << "ttyUSB10"
                                << "ttyUSB2" << false;
    QTest::newRow("equal") << "ttyS0"
                           << "ttyS0" << false;
    QTest::newRow("leading zeros equal") << "ttyS01"
                                         << "ttyS1" << false;
    QTest::newRow("prefix first") << "ttyS"
                                  << "ttyS0" << true;
    // The names already differ at 'A' and 'U', so the 9 and the 0 behind them are not weighed.
    QTest::newRow("letters decide") << "ttyACM9"
                                    << "ttyUSB0" << true;
    QTest::newRow("longer number larger") << "x999"
                                          << "x1000" << true;
    // Equal parts are passed over: a, 1 and b match, then 2 < 10 decides.
    QTest::newRow("second number") << "a1b2"
                                   << "a1b10" << true;
}

void TestPortNames::naturalOrder() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, less);
    QCOMPARE(NaturalLess(a, b), less);
}

void TestPortNames::adaptersFirst_data() {
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("ordered");
    // ttyACM0 leads because 'A' sorts before 'U' within the adapter group; ttyS0 follows ttyUSB10
    // although 'S' sorts before 'U', because the group counts before the name.
    QTest::newRow("mixed") << QStringList{"/dev/ttyS1",   "/dev/ttyUSB10", "/dev/ttyS0",
                                          "/dev/ttyACM0", "/dev/ttyUSB2",  "/dev/ttyS10",
                                          "/dev/ttyS2"}
                           << QStringList{"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10",
                                          "/dev/ttyS0",   "/dev/ttyS1",   "/dev/ttyS2",
                                          "/dev/ttyS10"};
    QTest::newRow("no adapters") << QStringList{"/dev/ttyS3", "/dev/ttyAMA0", "/dev/ttyS0"}
                                 << QStringList{"/dev/ttyAMA0", "/dev/ttyS0", "/dev/ttyS3"};
    QTest::newRow("none") << QStringList{} << QStringList{};
}

void TestPortNames::adaptersFirst() {
    QFETCH(QStringList, present);
    QFETCH(QStringList, ordered);
    QCOMPARE(OrderSerialDevices(present), ordered);
}

void TestPortNames::choice_data() {
    QTest::addColumn<int>("com");
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("device");
    // Deliberately out of order: sorted it reads ttyUSB0, ttyUSB1, ttyS0, so an index into the
    // unsorted list would give COM1 the wrong device.
    const QStringList present{"/dev/ttyS0", "/dev/ttyUSB1", "/dev/ttyUSB0"};
    // The configured path is not among the present devices and is still returned as it stands.
    QTest::newRow("configured wins") << 1 << "/tmp/com1" << present << "/tmp/com1";
    QTest::newRow("COM1: first adapter") << 1 << "" << present << "/dev/ttyUSB0";
    QTest::newRow("COM3: the rest after the adapters") << 3 << "" << present << "/dev/ttyS0";
    // Numbers count from 1, so with three devices both 4 and 0 fall outside the list and give an
    // empty name.
    QTest::newRow("COM4: no such device") << 4 << "" << present << "";
    QTest::newRow("COM0: none") << 0 << "" << present << "";
}

void TestPortNames::choice() {
    QFETCH(int, com);
    QFETCH(QString, configured);
    QFETCH(QStringList, present);
    QFETCH(QString, device);
    QCOMPARE(ChooseDevice(com, configured, present), device);
}

void TestPortNames::configuredDeviceFromStore() {
    const QString ini =
        RegistryStore::IniPathFor(QString::fromLatin1(RegistryStore::DefaultKeyName));
    QVERIFY(ini.startsWith(dir_.path())); // never the user's settings
    // Opening a file for writing does not create its parent directories.
    QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Blanks inside a value belong to the path, as in COM3; those around it are dropped, as in
    // COM5.
    file.write("[SETUP]\nPortIndex=2\n[PORTS]\nCOM3=/tmp/link to com3\nCOM5= /dev/ttyUSB7 \n");
    // Closing flushes the buffered text to disk, where the lookups below can find it.
    file.close();
    QCOMPARE(DeviceForComNumber(3), QStringLiteral("/tmp/link to com3"));
    QCOMPARE(DeviceForComNumber(5), QStringLiteral("/dev/ttyUSB7"));
}

// What sysfs shows of real ttys: class/tty/NAME/type holds the serial core's PORT_* number
// (0 PORT_UNKNOWN, 4 PORT_16550A, 83 PORT_AMBA); USB and ACM ttys have no such file.
void TestPortNames::realDevice_data() {
    QTest::addColumn<bool>("driver");
    QTest::addColumn<int>("type"); // -1: no type file
    QTest::addColumn<bool>("console");
    QTest::addColumn<bool>("real");
    QTest::newRow("ttyS0 of a PC without the UART") << true << 0 << false << false;
    QTest::newRow("ttyS0 with a 16550A") << true << 4 << false << true;
    // Differs from the row above only in the console flag, which alone rules the device out.
    QTest::newRow("ttyS0 with a 16550A, the console") << true << 4 << true << false;
    QTest::newRow("ttyAMA0, PL011") << true << 83 << false << true;
    // A missing type is not the same as type 0: with a driver bound, the device counts as real.
    QTest::newRow("ttyUSB0, ftdi_sio") << true << -1 << false << true;
    QTest::newRow("ttyACM0, cdc_acm") << true << -1 << false << true;
    QTest::newRow("no driver bound") << false << -1 << false << false;
    QTest::newRow("no driver, a type") << false << 4 << false << false;
}

void TestPortNames::realDevice() {
    QFETCH(bool, driver);
    QFETCH(int, type);
    QFETCH(bool, console);
    TtyKernelFacts facts;
    facts.driverBound = driver;
    // For -1 the field stays unset, so the row stands for an absent file and not for a type
    // numbered -1.
    if (type >= 0)
        facts.uartType = type;
    facts.console = console;
    QTEST(HasRealDevice(facts), "real");
}

void TestPortNames::kernelFactsFromSysfs_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("type");        // null: no file
    QTest::addColumn<QByteArray>("consoleFlag"); // null: no file
    QTest::addColumn<QByteArray>("active");      // class/tty/console/active
    QTest::addColumn<bool>("real");
    QTest::newRow("legacy ttyS1, type 0")
        << "ttyS1" << QByteArray("0\n") << QByteArray("N\n") << QByteArray("tty0\n") << false;
    // The device's own flag is enough, though the active list names only tty0.
    QTest::newRow("ttyS0, console flag")
        << "ttyS0" << QByteArray("4\n") << QByteArray("Y\n") << QByteArray("tty0\n") << false;
    // Without a console file the active list decides, and ttyS0 is the second name in it.
    QTest::newRow("ttyS0, active console, older kernel")
        << "ttyS0" << QByteArray("4\n") << QByteArray() << QByteArray("tty0 ttyS0\n") << false;
    // Another port being the console, here ttyS0, does not rule out ttyS2.
    QTest::newRow("ttyS2, a UART")
        << "ttyS2" << QByteArray("4\n") << QByteArray("N\n") << QByteArray("ttyS0\n") << true;
    QTest::newRow("ttyUSB0") << "ttyUSB0" << QByteArray() << QByteArray() << QByteArray("tty0\n")
                             << true;
}

// The facts read from a sysfs tree of our making, laid out as the kernel lays it out.
void TestPortNames::kernelFactsFromSysfs() {
    QFETCH(QString, name);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, consoleFlag);
    QFETCH(QByteArray, active);
    QTemporaryDir sys;
    QVERIFY(sys.isValid());
    const QString tty = sys.filePath(QStringLiteral("class/tty/") + name);
    const QString driver = sys.filePath(QStringLiteral("bus/serial-base/drivers/port"));
    QVERIFY(QDir().mkpath(tty + QStringLiteral("/device")) && QDir().mkpath(driver));
    // The first argument is the target, the second the link to create; this link is what makes
    // driverBound true below.
    QVERIFY(QFile::link(driver, tty + QStringLiteral("/device/driver")));
    const auto write = [](const QString &path, const QByteArray &text) {
        QFile file(path);
        return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) &&
               file.write(text) == text.size();
    };
    // Tests for null, not for empty, because a null array marks a file that must not exist.
    if (!type.isNull())
        QVERIFY(write(tty + QStringLiteral("/type"), type));
    if (!consoleFlag.isNull())
        QVERIFY(write(tty + QStringLiteral("/console"), consoleFlag));
    QVERIFY(write(sys.filePath(QStringLiteral("class/tty/console/active")), active));
    // The second argument puts our tree in place of the system's sysfs, so the result does not
    // depend on the machine's own ports.
    const TtyKernelFacts facts = ReadTtyKernelFacts(QStringLiteral("/dev/") + name, sys.path());
    QVERIFY(facts.driverBound);
    QCOMPARE(facts.uartType.has_value(), !type.isNull());
    QTEST(HasRealDevice(facts), "real");
    // ttyS9 has no directory in this tree: an unknown device reads as one without a driver.
    QVERIFY(!ReadTtyKernelFacts(QStringLiteral("/dev/ttyS9"), sys.path()).driverBound);
}

// On this machine, as it is: ComN without a [PORTS] entry, and the port list, stand only for
// devices with a driver and a UART, never for the kernel's console.
void TestPortNames::automaticOrderTakesOnlyRealDevices() {
    const QString ini =
        RegistryStore::IniPathFor(QString::fromLatin1(RegistryStore::DefaultKeyName));
    // Drops the COM3 and COM5 entries written earlier, which would be returned without any check
    // of the device. The result is ignored because the file is absent when this test runs alone;
    // the next line checks what matters.
    QFile::remove(ini);
    QVERIFY(!QFileInfo::exists(ini));
    const QList<PortDescription> listed = DescribeComPortsNow(8);
    for (int com = 1; com <= 8; ++com) {
        const QString device = DeviceForComNumber(com);
        QCOMPARE(listed[com - 1].devicePath, device);
        // A machine with fewer than eight devices leaves the later numbers empty; the list must
        // agree on that too, hence the comparison first.
        if (device.isEmpty())
            continue;
        QVERIFY2(HasRealDevice(ReadTtyKernelFacts(device)), qPrintable(device));
    }
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPortNames)
#include "test_port_names.moc"
