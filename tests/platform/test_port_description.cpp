// What ComN stands for: [PORTS] values (devices, TCP servers, values that name neither), the
// description from the system's facts, the tooltip written from it, and the USB latency timer
// read from a sysfs tree of the test's own.

#include "platform/ports/port_description.h"
#include "platform/ports/port_entry.h"
#include "platform/ports/port_names.h"
#include "platform/ports/tcp_com_port.h"
#include "platform/ports/usb_latency.h"
#include "platform/store/registry_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks what a port number and its [PORTS] value lead to, and how that is put into words.
// ParsePortEntry is tested on single values; DescribeComNumber then combines number, value and the
// fixed Survey(), and its result goes on to PortTooltip and PortRecordLine, so these tests look at
// no hardware. Two tests work on files instead: one writes a settings file and needs the directory
// that initTestCase sets up, the other builds a device tree for ReadLatencyTimer. The metatype
// declarations let the two enums be used as columns of the test tables.
Q_DECLARE_METATYPE(PortEntry::Kind)
Q_DECLARE_METATYPE(PortTransport)

namespace {

using namespace std::chrono_literals;

// Two adapters and a UART; the FTDI one holds replies 16 ms, the CH340 1 ms.
PortSurvey Survey() {
    // The devices are deliberately out of order: the list starts with ttyS0, while the tests
    // expect COM1 to be ttyUSB0, COM2 ttyUSB1 and COM3 ttyS0. The numbering therefore has to come
    // from DescribeComNumber and not from the order here.
    PortSurvey survey;
    survey.present = {
        {"/dev/ttyS0", {}, {}, {}, std::nullopt, std::nullopt},
        {"/dev/ttyUSB1", "QinHeng", "USB Serial", {}, 0x1a86, 0x7523},
        {"/dev/ttyUSB0", "FTDI", "FT232R USB UART", "A1B2C3D4", 0x0403, 0x6001},
    };
    survey.byId = {{"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3D4-if00-port0"}};
    // byId leads from a device to its stable name, resolved from a configured path to the device.
    // An empty target, as for ttyUSB7, stands for a path that leads to no device.
    survey.resolved = {{"/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3D4-if00-port0", "/dev/ttyUSB0"},
                       {"/dev/ttyUSB7", ""}};
    // ttyS0 has no value here, so its description must have no latency either.
    survey.latencyMs = {{"/dev/ttyUSB0", 16}, {"/dev/ttyUSB1", 1}};
    return survey;
}

// Makes the parent folders first, because opening a file does not create them. A text only partly
// written counts as failure, so no test goes on with half a file.
bool WriteFile(const QString &path, const QByteArray &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

// Each slot ending in _data supplies the rows for the slot of the same name, and Qt Test calls
// initTestCase before the rest.
class TestPortDescription : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void entries_data();
    void entries();
    void descriptions_data();
    void descriptions();
    void tooltips_data();
    void tooltips();
    void recordLine();
    void unusableEntriesNameNoDevice();
    void latencyFromSysfs_data();
    void latencyFromSysfs();
    void connectBound();

private:
    // Takes the settings file, so the user's own is left alone, and is removed with the test
    // object.
    QTemporaryDir dir_;
};

void TestPortDescription::initTestCase() {
    QVERIFY(dir_.isValid());
    // Has to be set before a test asks the store for its path. unusableEntriesNameNoDevice checks
    // that the path really lies in here before it writes.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
}

void TestPortDescription::entries_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<PortEntry::Kind>("kind");
    QTest::addColumn<QString>("target");  // device, or host:port
    QTest::addColumn<QString>("problem"); // a part of the reason
    using K = PortEntry::Kind;
    // Blanks alone count as no entry and not as a mistake, so the kind is Absent and no problem is
    // reported.
    QTest::newRow("empty") << "  " << K::Absent << ""
                           << "";
    QTest::newRow("device") << " /dev/ttyUSB0 " << K::Device << "/dev/ttyUSB0"
                            << "";
    // A device path may contain colons. Only a scheme followed by :// makes a value something
    // other than a path.
    QTest::newRow("by-id with colon")
        << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0" << K::Device
        << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0"
        << "";
    QTest::newRow("tcp") << "tcp://192.168.1.50:4001" << K::Tcp << "192.168.1.50:4001"
                         << "";
    // The scheme is recognised in any case, and one slash at the end is dropped, so the port is
    // read as 502 and not as "502/".
    QTest::newRow("tcp, upper case, slash") << "TCP://gw.local:502/" << K::Tcp << "gw.local:502"
                                            << "";
    // The brackets mark where the address ends and are not part of the host. The host becomes ::1
    // and the port 502, which the test joins to ::1:502.
    QTest::newRow("tcp, IPv6") << "tcp://[::1]:502" << K::Tcp << "::1:502"
                               << "";
    QTest::newRow("tcp, highest port") << "tcp://h:65535" << K::Tcp << "h:65535"
                                       << "";
    QTest::newRow("unknown scheme") << "udp://h:502" << K::Malformed << ""
                                    << "unknown scheme";
    QTest::newRow("rfc2217") << "rfc2217://h:502" << K::Malformed << ""
                             << "\"rfc2217\"";
    QTest::newRow("empty host") << "tcp://:502" << K::Malformed << ""
                                << "no host";
    QTest::newRow("no port") << "tcp://host" << K::Malformed << ""
                             << "no port number";
    // 0 and 65536 lie just outside the range on either side; the row above covers 65535, the last
    // number allowed.
    QTest::newRow("port 0") << "tcp://h:0" << K::Malformed << ""
                            << "between 1 and 65535";
    QTest::newRow("port too large") << "tcp://h:65536" << K::Malformed << ""
                                    << "\"65536\"";
    // The whole text has to be a number. Reading the leading digits would give port 50 and a
    // connection to the wrong place.
    QTest::newRow("port not a number") << "tcp://h:50x" << K::Malformed << ""
                                       << "\"50x\"";
    // Refused for its sign, although 502 is in range.
    QTest::newRow("port signed") << "tcp://h:+502" << K::Malformed << ""
                                 << "\"+502\"";
    QTest::newRow("port empty") << "tcp://h:" << K::Malformed << ""
                                << "between 1 and 65535";
    QTest::newRow("IPv6 unclosed") << "tcp://[::1:502" << K::Malformed << ""
                                   << "IPv6";
    QTest::newRow("IPv6 with a zone") << "tcp://[fe80::1%eth0]:502" << K::Tcp << "fe80::1%eth0:502"
                                      << "";
    // Read as decimal in spite of the zero: 0502 means 502, where octal would give 322.
    QTest::newRow("port with a leading zero") << "tcp://h:0502" << K::Tcp << "h:502"
                                              << "";
    // A host the connection could only fail to find, with a message about a name.
    QTest::newRow("blank in the host") << "tcp://gw 2:502" << K::Malformed << ""
                                       << "\"gw 2\" is not a host name or address";
    QTest::newRow("path in the host") << "tcp://gw/x:502" << K::Malformed << ""
                                      << "\"gw/x\"";
    QTest::newRow("user in the host") << "tcp://me@gw:502" << K::Malformed << ""
                                      << "\"me@gw\"";
    // Blanks are trimmed at the ends of the value only, so a tab within the host is still there
    // when the host is checked.
    QTest::newRow("tab in the host") << "tcp://g\tw:502" << K::Malformed << ""
                                     << "not a host name";
}

void TestPortDescription::entries() {
    QFETCH(QString, value);
    QFETCH(PortEntry::Kind, kind);
    QFETCH(QString, target);
    QFETCH(QString, problem);
    const PortEntry entry = ParsePortEntry(value);
    QCOMPARE(entry.kind, kind);
    if (kind == PortEntry::Kind::Device)
        QCOMPARE(entry.device, target);
    if (kind == PortEntry::Kind::Tcp)
        QCOMPARE(QStringLiteral("%1:%2").arg(entry.host).arg(entry.port), target);
    // Each text contains the empty string, so this line says nothing for rows without a problem.
    // The next one covers them: a reason must be there for Malformed and must be missing for every
    // other kind.
    QVERIFY2(entry.problem.contains(problem), qPrintable(entry.problem));
    QCOMPARE(entry.problem.isEmpty(), kind != PortEntry::Kind::Malformed);
}

void TestPortDescription::descriptions_data() {
    QTest::addColumn<int>("com");
    QTest::addColumn<QString>("value");
    QTest::addColumn<PortTransport>("transport");
    QTest::addColumn<bool>("byEntry");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("vidPid");
    // Optional values are turned into -1 for the comparison, which no real timer value can be.
    QTest::addColumn<int>("latency"); // -1: none
    using T = PortTransport;
    QTest::newRow("COM1: first adapter")
        << 1 << "" << T::Serial << false << "/dev/ttyUSB0" << true << "0403:6001" << 16;
    QTest::newRow("COM2: second adapter")
        << 2 << "" << T::Serial << false << "/dev/ttyUSB1" << true << "1a86:7523" << 1;
    QTest::newRow("COM3: the UART")
        << 3 << "" << T::Serial << false << "/dev/ttyS0" << true << "" << -1;
    QTest::newRow("COM4: nothing") << 4 << "" << T::None << false << "" << false << "" << -1;
    // The path stays as the user wrote it, while presence, ids and latency come from the device it
    // resolves to, ttyUSB0.
    QTest::newRow("COM5: by-id entry")
        << 5 << "/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3D4-if00-port0" << T::Serial << true
        << "/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3D4-if00-port0" << true << "0403:6001" << 16;
    // Without the entry, COM1 would be ttyUSB0. The missing device is reported as not present, so
    // the tester does not talk to the wrong adapter unnoticed.
    QTest::newRow("COM1: entry naming a missing device, not replaced")
        << 1 << "/dev/ttyUSB7" << T::Serial << true << "/dev/ttyUSB7" << false << "" << -1;
    QTest::newRow("COM6: tcp") << 6 << "tcp://10.0.0.9:4001" << T::Tcp << true << "" << false << ""
                               << -1;
    // Unmapped differs from None: there is an entry, so byEntry is true, but it leads nowhere.
    QTest::newRow("COM1: malformed, not the automatic device")
        << 1 << "tcp://:4001" << T::Unmapped << true << "" << false << "" << -1;
}

void TestPortDescription::descriptions() {
    QFETCH(int, com);
    QFETCH(QString, value);
    const PortDescription d = DescribeComNumber(com, value, Survey());
    QCOMPARE(d.comNumber, com);
    QTEST(d.transport, "transport");
    QTEST(d.source == MappingSource::PortsEntry, "byEntry");
    QTEST(d.devicePath, "device");
    QTEST(d.present, "present");
    // Four hexadecimal digits filled up with zeros, so 0x0403 becomes 0403. The product id is read
    // whenever there is a vendor id, which holds because the devices of Survey() have both or
    // neither.
    const QString vidPid = d.vendorId ? QStringLiteral("%1:%2")
                                            .arg(*d.vendorId, 4, 16, QLatin1Char('0'))
                                            .arg(*d.productId, 4, 16, QLatin1Char('0'))
                                      : QString();
    QTEST(vidPid, "vidPid");
    QTEST(d.latencyTimerMs.value_or(-1), "latency");
    // Speed, parity and the like have a meaning on a serial line alone, so for Tcp, None and
    // Unmapped this has to be false.
    QCOMPARE(d.LineSettingsApply(), d.transport == PortTransport::Serial);
}

void TestPortDescription::tooltips_data() {
    QTest::addColumn<int>("com");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("contains");
    QTest::addColumn<QStringList>("lacks");
    QTest::newRow("automatic FTDI")
        << 1 << ""
        << QStringList{"/dev/ttyUSB0",   "/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3D4-if00-port0",
                       "FTDI",           "FT232R USB UART",
                       "0403:6001",      "A1B2C3D4",
                       "16 ms",          "README",
                       "automatic order"}
        << QStringList{"[PORTS]"};
    // With 1 ms there is nothing to be gained, so the tooltip leaves the subject out. The first
    // row, with 16 ms, has to mention it and point to the README.
    QTest::newRow("latency 1 ms says nothing")
        << 2 << "" << QStringList{"/dev/ttyUSB1", "1a86:7523", "automatic order"}
        << QStringList{"latency", "held back"};
    // The entry is itself the stable name, so repeating it under that heading would add nothing.
    // The device behind it is shown instead.
    QTest::newRow("by-id entry shows the device")
        << 5 << "/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3D4-if00-port0"
        << QStringList{"Device: /dev/ttyUSB0", "COM5 of [PORTS]", "16 ms"}
        << QStringList{"Stable name", "automatic order"};
    // ttyUSB0 is what COM1 would be without an entry. Naming it here would suggest that it is used
    // in place of the missing device.
    QTest::newRow("missing device")
        << 1 << "/dev/ttyUSB7"
        << QStringList{"/dev/ttyUSB7", "Not present", "No other device", "COM1 of [PORTS]"}
        << QStringList{"/dev/ttyUSB0"};
    QTest::newRow("no device") << 4 << "" << QStringList{"No device", "COM4"}
                               << QStringList{"/dev/"};
    QTest::newRow("tcp") << 6 << "tcp://10.0.0.9:4001"
                         << QStringList{"10.0.0.9:4001", "TCP", "Line settings",
                                        "converter path do not apply", "COM6 of [PORTS]"}
                         << QStringList{"/dev/"};
    QTest::newRow("malformed") << 2 << "ftp://x:1"
                               << QStringList{"Not mapped", "COM2", "unknown scheme \"ftp\""}
                               << QStringList{"/dev/"};
}

void TestPortDescription::tooltips() {
    QFETCH(int, com);
    QFETCH(QString, value);
    QFETCH(QStringList, contains);
    QFETCH(QStringList, lacks);
    const QString tip = PortTooltip(DescribeComNumber(com, value, Survey()));
    // Case is ignored for the forbidden parts as well, which makes that check stricter: "Latency"
    // at the start of a sentence also fails the row that lacks "latency".
    for (const QString &part : contains)
        QVERIFY2(tip.contains(part, Qt::CaseInsensitive),
                 qPrintable(part + QStringLiteral(" in\n") + tip));
    for (const QString &part : lacks)
        QVERIFY2(!tip.contains(part, Qt::CaseInsensitive),
                 qPrintable(part + QStringLiteral(" in\n") + tip));
}

void TestPortDescription::recordLine() {
    PortDescription usb = DescribeComNumber(1, {}, Survey());
    // The direction is set by hand here, so both wordings can be tested on one description.
    usb.direction = DirectionControl::Kernel;
    const QString usbLine = PortRecordLine(usb);
    QVERIFY2(usbLine.contains(u"latency timer 16 ms"), qPrintable(usbLine));
    QVERIFY2(usbLine.contains(u"kernel"), qPrintable(usbLine));
    usb.direction = DirectionControl::SoftwareRts;
    QVERIFY(PortRecordLine(usb).contains(u"RTS from the tester"));
    // An empty survey is enough, since nothing about a server comes from the devices of this
    // machine.
    const QString tcp = PortRecordLine(DescribeComNumber(2, QStringLiteral("tcp://h:502"), {}));
    QVERIFY2(tcp.contains(u"tcp://h:502") && tcp.contains(u"line settings and converter path do "
                                                          u"not apply"),
             qPrintable(tcp));
}

// A TCP server or an unusable value leaves the serial component without a device, never with
// the one the automatic order would give; the entries beside it keep theirs.
void TestPortDescription::unusableEntriesNameNoDevice() {
    const QString ini =
        RegistryStore::IniPathFor(QString::fromLatin1(RegistryStore::DefaultKeyName));
    // Stops the test before the write if the path is not in the temporary directory, so real
    // settings are not overwritten.
    QVERIFY(ini.startsWith(dir_.path()));
    QVERIFY(WriteFile(ini, "[PORTS]\nCOM1=tcp://127.0.0.1:502\nCOM2=udp://x:1\nCOM3=tcp://h:0\n"
                           "COM4=/dev/ttyUSB9\n"));
    // Empty for a valid server as well as for the two unusable values that follow. The serial
    // component gets no device path in these cases and cannot open an adapter by mistake.
    QCOMPARE(DeviceForComNumber(1), QString());
    QCOMPARE(DeviceForComNumber(2), QString());
    QCOMPARE(DeviceForComNumber(3), QString());
    QCOMPARE(DeviceForComNumber(4), QStringLiteral("/dev/ttyUSB9"));
    // The value itself remains available as it was written, so the server address can still be
    // read even though the device path is empty.
    QCOMPARE(ConfiguredPortValue(1), QStringLiteral("tcp://127.0.0.1:502"));
}

void TestPortDescription::latencyFromSysfs_data() {
    // An empty content means that the file is not created at all, which is not the same as an
    // empty file.
    QTest::addColumn<QByteArray>("content"); // empty: no timer file
    QTest::addColumn<int>("ms");             // -1: none
    QTest::newRow("16 ms") << QByteArray("16\n") << 16;
    QTest::newRow("1 ms") << QByteArray("1\n") << 1;
    QTest::newRow("no timer") << QByteArray() << -1;
    QTest::newRow("garbage") << QByteArray("fast\n") << -1;
}

// As on a real system: class/tty/ttyUSB0/device is a link into the usb-serial port's folder,
// and the device is reached through a by-id link.
void TestPortDescription::latencyFromSysfs() {
    QFETCH(QByteArray, content);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The folder of the port, which holds latency_timer. The entry below class/tty leads to it
    // only through the device link.
    const QString port = root.filePath(QStringLiteral("devices/usb1/1-1/1-1:1.0/ttyUSB0"));
    QVERIFY(QDir().mkpath(port));
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("class/tty/ttyUSB0"))));
    QVERIFY(QFile::link(port, root.filePath(QStringLiteral("class/tty/ttyUSB0/device"))));
    if (!content.isEmpty())
        QVERIFY(WriteFile(port + QStringLiteral("/latency_timer"), content));
    // A stand-in device node named ttyUSB0, reached through a stable name.
    QVERIFY(WriteFile(root.filePath(QStringLiteral("dev/ttyUSB0")), {}));
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("dev/serial/by-id"))));
    const QString byId = root.filePath(QStringLiteral("dev/serial/by-id/usb-FTDI-if00-port0"));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("dev/ttyUSB0")), byId));

    // The last part of the stable name does not occur below class/tty, so the link has to be
    // followed to ttyUSB0 before the timer can be looked up.
    QTEST(ReadLatencyTimer(byId, root.path()).value_or(-1), "ms");
    // The name ttyUSB0 is looked up below the given root, so the value comes from the tree built
    // here.
    QTEST(ReadLatencyTimer(QStringLiteral("/dev/ttyUSB0"), root.path()).value_or(-1), "ms");
    // This tree has no ttyACM0, so there is no value, whatever the row holds.
    QCOMPARE(ReadLatencyTimer(QStringLiteral("/dev/ttyACM0"), root.path()), std::nullopt);
}

void TestPortDescription::connectBound() {
    // 3000 ms is the lower limit: 5 ms is raised to it, 3000 ms stays, and a longer wait such as
    // 5000 ms is kept.
    QCOMPARE(ConnectBound(5ms), 3000ms);
    QCOMPARE(ConnectBound(3000ms), 3000ms);
    QCOMPARE(ConnectBound(5000ms), 5000ms);
    // The reader of the message has to learn which server was meant, so host and port appear along
    // with the reason.
    const QString refused = ConnectFailureText(QAbstractSocket::ConnectionRefusedError,
                                               QStringLiteral("gw"), 4001, 3000ms, {});
    QVERIFY2(refused.contains(u"refused") && refused.contains(u"gw:4001"), qPrintable(refused));
    const QString timeout = ConnectFailureText(QAbstractSocket::SocketTimeoutError,
                                               QStringLiteral("gw"), 4001, 3000ms, {});
    QVERIFY2(timeout.contains(u"3000 ms"), qPrintable(timeout));
    // For an error without words of its own, the text passed in last is used after host and port,
    // giving "gw:1: odd".
    const QString other =
        ConnectFailureText(QAbstractSocket::UnknownSocketError, QStringLiteral("gw"), 1, 3000ms,
                           QStringLiteral("odd"));
    QCOMPARE(other, QStringLiteral("gw:1: odd"));
}

// No window is needed, so a QCoreApplication is enough. The moc output follows because the test
// class is defined in this file and not in a header.
QTEST_GUILESS_MAIN(TestPortDescription)
#include "test_port_description.moc"
