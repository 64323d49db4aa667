// Which device stands for COM port n: the [PORTS] entry of the settings store when there is one,
// otherwise the n-th device present, USB and ACM adapters first, each group in natural order.

#include "platform/ports/port_names.h"
#include "platform/store/registry_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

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

private:
    QTemporaryDir dir_;
};

void TestPortNames::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
}

void TestPortNames::naturalOrder_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("less");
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
    QTest::newRow("letters decide") << "ttyACM9"
                                    << "ttyUSB0" << true;
    QTest::newRow("longer number larger") << "x999"
                                          << "x1000" << true;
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
    const QStringList present{"/dev/ttyS0", "/dev/ttyUSB1", "/dev/ttyUSB0"};
    QTest::newRow("configured wins") << 1 << "/tmp/com1" << present << "/tmp/com1";
    QTest::newRow("COM1: first adapter") << 1 << "" << present << "/dev/ttyUSB0";
    QTest::newRow("COM3: the rest after the adapters") << 3 << "" << present << "/dev/ttyS0";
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
    QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[SETUP]\nPortIndex=2\n[PORTS]\nCOM3=/tmp/link to com3\nCOM5= /dev/ttyUSB7 \n");
    file.close();
    QCOMPARE(DeviceForComNumber(3), QStringLiteral("/tmp/link to com3"));
    QCOMPARE(DeviceForComNumber(5), QStringLiteral("/dev/ttyUSB7"));
}

QTEST_GUILESS_MAIN(TestPortNames)
#include "test_port_names.moc"
