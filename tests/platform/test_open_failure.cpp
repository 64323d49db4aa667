// Why a port will not open: the decision over the facts by table, the holders /proc shows, and
// the warning's second line through the real components: a missing device, unusable [PORTS]
// values, and a device this user may not open (run as an unprivileged user).

#include "fake_link_host.h"
#include "mapped_com_port.h"
#include "open_failure.h"
#include "port_open_error.h"
#include "qt_com_port.h"
#include "registry_store.h"

#include "link/port_control.h"
#include "link/tick_waits.h"
#include "settings/comm_settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(OpenFailureKind)

namespace {

constexpr int Bound = 5000; // ms

bool WriteFile(const QString &path, const QByteArray &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QString SettingsPath() {
    return RegistryStore::IniPathFor(QString::fromLatin1(RegistryStore::DefaultKeyName));
}

// A link of its own on the port, offline until it opens, with the window's side recorded.
struct LinkOn {
    explicit LinkOn(ComPort &port) : link(port, waits, host, settings) {}
    FakeLinkHost host;
    TickWaits waits;
    TCommSettings settings;
    PortLink link;
};

} // namespace

class TestOpenFailure : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void diagnosis_data();
    void diagnosis();
    void holdersFromFakeProc();
    void holderFoundInProc();
    void missingDevice();
    void unusableEntries_data();
    void unusableEntries();
    void permissionDeniedAsUnprivilegedUser();

private:
    QTemporaryDir dir_;
};

void TestOpenFailure::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
    QVERIFY(SettingsPath().startsWith(dir_.path()));
}

void TestOpenFailure::diagnosis_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("accessible");
    QTest::addColumn<QList<PortHolder>>("holders");
    QTest::addColumn<OpenFailureKind>("kind");
    QTest::addColumn<QStringList>("says");
    using K = OpenFailureKind;
    using H = QList<PortHolder>;
    using S = QStringList;
    QTest::newRow("not there") << ENOENT << "No such file or directory" << false << true << H{}
                               << K::NoDevice << S{"nothing is plugged in", "/dev/ttyUSB0"};
    QTest::newRow("gone, ENODEV") << ENODEV << "" << true << true << H{} << K::NoDevice
                                  << S{"No such device"};
    QTest::newRow("no access") << EACCES << "Permission denied" << true << false << H{}
                               << K::PermissionDenied
                               << S{"\"uucp\"", "sudo usermod -aG uucp $USER", "log out and in"};
    QTest::newRow("EACCES, access unknown") << EACCES << "Permission denied" << true << true << H{}
                                            << K::PermissionDenied << S{"usermod -aG uucp"};
    QTest::newRow("busy, holder known")
        << EBUSY << "Device or resource busy" << true << true << H{{4242, "minicom"}} << K::Busy
        << S{"minicom (pid 4242)", "Close that program"};
    QTest::newRow("busy, holder unseen")
        << EBUSY << "Device or resource busy" << true << true << H{} << K::Busy
        << S{"/proc does not show", "fuser -v /dev/ttyUSB0"};
    QTest::newRow("locked by a lock file") << 0 << "The device is already locked" << true << true
                                           << H{} << K::Busy << S{"in use by another program"};
    QTest::newRow("ModemManager") << EBUSY << "" << true << true << H{{700, "ModemManager"}}
                                  << K::Busy
                                  << S{"ModemManager (pid 700)", "ID_MM_DEVICE_IGNORE",
                                       "systemctl stop ModemManager"};
    QTest::newRow("brltty") << EACCES << "" << true << true << H{{9, "brltty"}} << K::Busy
                            << S{"brltty (pid 9)", "apt remove brltty"};
    QTest::newRow("holder while EACCES but accessible")
        << EACCES << "" << true << true << H{{1, "gpsd"}} << K::Busy << S{"gpsd (pid 1)"};
    QTest::newRow("other error") << EIO << "Input/output error" << true << true << H{} << K::Other
                                 << S{"/dev/ttyUSB0: Input/output error"};
}

void TestOpenFailure::diagnosis() {
    OpenFailureFacts facts;
    facts.device = QStringLiteral("/dev/ttyUSB0");
    facts.group = QStringLiteral("uucp");
    QFETCH(int, error);
    QFETCH(QString, systemText);
    QFETCH(QStringList, says);
    facts.systemError = error;
    facts.systemText = systemText;
    QFETCH(bool, exists);
    QFETCH(bool, accessible);
    QFETCH(QList<PortHolder>, holders);
    facts.exists = exists;
    facts.accessible = accessible;
    facts.holders = holders;
    const OpenFailureCause cause = DiagnoseOpenFailure(facts);
    QTEST(cause.kind, "kind");
    for (const QString &part : says)
        QVERIFY2(cause.text.contains(part),
                 qPrintable(part + QStringLiteral(" in: ") + cause.text));
    const bool hint = cause.text.contains(u"ModemManager") || cause.text.contains(u"brltty");
    QCOMPARE(hint, std::any_of(holders.begin(), holders.end(), [](const PortHolder &h) {
                 return h.name == u"ModemManager" || h.name == u"brltty";
             }));
}

void TestOpenFailure::holdersFromFakeProc() {
    QTemporaryDir proc;
    QVERIFY(proc.isValid());
    const QString device = proc.filePath(QStringLiteral("ttyUSB0"));
    QVERIFY(WriteFile(device, {}));
    QVERIFY(WriteFile(proc.filePath(QStringLiteral("other")), {}));
    for (const auto &[pid, name, target] :
         {std::tuple{"700", "ModemManager", device}, std::tuple{"12", "bash", QString("other")},
          std::tuple{"9", "brltty", device}}) {
        const QString fd = proc.filePath(QStringLiteral("%1/fd").arg(pid));
        QVERIFY(QDir().mkpath(fd));
        QVERIFY(QFile::link(target.startsWith(u'/') ? target : proc.filePath(target),
                            fd + QStringLiteral("/7")));
        QVERIFY(
            WriteFile(proc.filePath(QStringLiteral("%1/comm").arg(pid)), QByteArray(name) + '\n'));
    }
    QVERIFY(QDir().mkpath(proc.filePath(QStringLiteral("sys/fd")))); // not a process
    QList<PortHolder> holders = ProcessesHolding(device, proc.path());
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder &a, const PortHolder &b) { return a.pid < b.pid; });
    QCOMPARE(holders.size(), 2);
    QCOMPARE(holders[0].pid, 9);
    QCOMPARE(holders[0].name, QStringLiteral("brltty"));
    QCOMPARE(holders[1].pid, 700);
    QCOMPARE(holders[1].name, QStringLiteral("ModemManager"));
    QVERIFY(ProcessesHolding(proc.filePath(QStringLiteral("missing")), proc.path()).isEmpty());
}

// Another process of this user holds a file open: the real /proc names it.
void TestOpenFailure::holderFoundInProc() {
    const QString held = dir_.filePath(QStringLiteral("held"));
    QVERIFY(WriteFile(held, "x\n"));
    QProcess holder;
    holder.start(QStringLiteral("tail"), {QStringLiteral("-f"), held});
    QVERIFY(holder.waitForStarted(Bound));
    const qint64 pid = holder.processId();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QList<PortHolder> holders = ProcessesHolding(held);
            return std::any_of(holders.begin(), holders.end(), [pid](const PortHolder &h) {
                return h.pid == pid && h.name == u"tail";
            });
        }(),
        Bound);
    holder.kill();
    holder.waitForFinished(Bound);
}

void TestOpenFailure::missingDevice() {
    const QString missing = dir_.filePath(QStringLiteral("no-such-device"));
    QVERIFY(
        WriteFile(SettingsPath(), QStringLiteral("[PORTS]\nCOM1=%1\n").arg(missing).toLocal8Bit()));
    QtComPort port;
    port.SetComNumber(1);
    try {
        port.SetOpen(true);
        QFAIL("opened a device that is not there");
    } catch (const PortOpenError &error) {
        QVERIFY2(error.Cause().contains(u"nothing is plugged in") &&
                     error.Cause().contains(missing),
                 qPrintable(error.Cause()));
    }
    // ComN with no device at all: not in [PORTS], and far beyond the devices present.
    port.SetComNumber(250);
    QVERIFY_THROWS_EXCEPTION(PortOpenError, port.SetOpen(true));

    LinkOn line(port);
    FakeLinkHost &host = line.host;
    line.link.Open();
    QVERIFY(!line.link.Online());
    QCOMPARE(host.warnings, QStringList{QString::fromLatin1(PortOpenFailedText)});
    QCOMPARE(host.openCauses.size(), 1);
    QVERIFY2(host.openCauses[0].contains(u"nothing is plugged in"), qPrintable(host.openCauses[0]));
}

void TestOpenFailure::unusableEntries_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("says");
    QTest::newRow("unknown scheme") << "serial://ttyUSB0"
                                    << "unknown scheme \"serial\"";
    QTest::newRow("empty host") << "tcp://:502"
                                << "no host";
    QTest::newRow("port out of range") << "tcp://127.0.0.1:99999"
                                       << "\"99999\"";
}

// Each leaves its ComN closed with the reason; the next ComN is not affected.
void TestOpenFailure::unusableEntries() {
    QFETCH(QString, value);
    QFETCH(QString, says);
    const QString other = dir_.filePath(QStringLiteral("other-missing"));
    QVERIFY(
        WriteFile(SettingsPath(),
                  QStringLiteral("[PORTS]\nCOM1=%1\nCOM2=%2\n").arg(value, other).toLocal8Bit()));
    MappedComPort port;
    LinkOn line(port);
    FakeLinkHost &host = line.host;
    line.link.Open();
    QVERIFY(!line.link.Online());
    QCOMPARE(host.warnings, QStringList{QString::fromLatin1(PortOpenFailedText)});
    QVERIFY2(host.openCauses.value(0).contains(says) &&
                 host.openCauses.value(0).contains(u"COM1 of [PORTS]"),
             qPrintable(host.openCauses.value(0)));
    host.selected = 1;
    line.link.Open();
    QVERIFY2(host.openCauses.value(1).contains(other), qPrintable(host.openCauses.value(1)));
}

// A serial device of root's and the group dialout, as udev makes them, opened by a user outside
// that group: a pseudo-terminal stands in for the device.
void TestOpenFailure::permissionDeniedAsUnprivilegedUser() {
    if (geteuid() != 0)
        QSKIP("Only root can run the probe as another user; this needs root and setpriv");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv (util-linux) is not installed");
    const group *dialout = getgrnam("dialout");
    if (!dialout)
        QSKIP("This system has no group dialout");
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QByteArray device = ptsname(master);
    QCOMPARE(chown(device.constData(), 0, dialout->gr_gid), 0);
    QCOMPARE(chmod(device.constData(), 0660), 0);

    QTemporaryDir home(QStringLiteral("/tmp/open-failure-XXXXXX"));
    QVERIFY(home.isValid());
    const QString ini = home.filePath(QStringLiteral("QUILLONEX/TARNOVY/SETTINGS.ini"));
    QVERIFY(WriteFile(ini, "[PORTS]\nCOM1=" + device + "\n"));
    for (const QString &path : {home.path(), home.filePath(QStringLiteral("QUILLONEX")),
                                home.filePath(QStringLiteral("QUILLONEX/TARNOVY"))})
        QCOMPARE(chmod(QFile::encodeName(path), 0755), 0);
    QCOMPARE(chmod(QFile::encodeName(ini), 0644), 0);
    const QString probe = home.filePath(QStringLiteral("open_failure_probe"));
    QVERIFY(QFile::copy(QStringLiteral(OPEN_FAILURE_PROBE), probe));
    QCOMPARE(chmod(QFile::encodeName(probe), 0755), 0);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("HOME"), home.path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(home.path());
    process.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"), probe});
    QVERIFY(process.waitForFinished(30000));
    close(master);
    const QString cause = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(process.exitCode() == 2, qPrintable(errors + cause));
    QVERIFY2(cause.contains(u"Permission denied") && cause.contains(QString::fromLatin1(device)) &&
                 cause.contains(u"\"dialout\"") &&
                 cause.contains(u"sudo usermod -aG dialout $USER") &&
                 cause.contains(u"log out and in again"),
             qPrintable(cause));
}

QTEST_GUILESS_MAIN(TestOpenFailure)
#include "test_open_failure.moc"
