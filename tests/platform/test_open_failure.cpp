// Why a port will not open: the decision over the facts by table, the holders /proc shows, and
// the warning's second line through the real components: a missing device, unusable [PORTS]
// values, a device this user may not open (run as an unprivileged user), a pseudo-terminal a
// second process holds, and /dev/null.

#include "fake_link_host.h"
#include "platform/ports/mapped_com_port.h"
#include "platform/ports/open_failure.h"
#include "platform/ports/permission_advice.h"
#include "platform/ports/port_open_error.h"
#include "platform/ports/qt_com_port.h"
#include "platform/store/registry_store.h"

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

// Tests the explanation a user gets when a port refuses to open, from plain functions up to real
// openings in another process. The table tests hand made-up facts to DiagnoseOpenFailure and
// PermissionAdvice and look for phrases in the text, while the lock and holder tests build their
// own small /proc. Others open ports through QtComPort, MappedComPort or a PortLink, or start the
// probe program, in some cases under another user id, and read the cause from its output.
// initTestCase has to run first, because it moves the settings file into the temporary directory
// where later tests write their [PORTS] section.
Q_DECLARE_METATYPE(OpenFailureKind)
Q_DECLARE_METATYPE(DeviceLock)

namespace {

// Limit for a holding process to start, show itself and end. The probes that do the opening get
// 30000 ms instead.
constexpr int Bound = 5000; // ms

// QFile::open does not create folders, so the parents are made first; if that fails, the open
// fails too and the result is false. A short write counts as failure. Empty text gives 0 == 0 and
// so true, which is how the tests make empty files. The file is closed on return, so another
// process can read the whole text.
bool WriteFile(const QString &path, const QByteArray &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A pseudo-terminal any user may open, as a serial device held by a program stands for it.
struct OpenTerminal {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test. If one
    // of the three steps fails, device stays empty, and the tests check that before using it.
    OpenTerminal() : master(posix_openpt(O_RDWR | O_NOCTTY)) {
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
            device = QString::fromLocal8Bit(ptsname(master));
            // The mode set by grantpt would shut out the user 65534 that some probes run as, and
            // the refusal would then be about rights instead of the case under test.
            chmod(ptsname(master), 0666);
        }
    }
    // Closing the master hangs up the terminal and takes its device away, so the object has to
    // outlive the processes that use the path.
    ~OpenTerminal() {
        if (master >= 0)
            close(master);
    }
    // A copy would close the same descriptor a second time.
    OpenTerminal(const OpenTerminal &) = delete;
    OpenTerminal &operator=(const OpenTerminal &) = delete;
    int master;
    // Path of the side that the probes open, empty when the terminal could not be set up.
    QString device;
};

// Runs the probe, as the nobody user when asked and this is root: root passes TIOCEXCL by.
void StartProbe(QProcess &process, const QString &probe, const QStringList &arguments,
                bool unprivileged) {
    // Without root there is nobody to switch to, and the current user is already bound by an
    // exclusive terminal. setpriv replaces itself with the probe, so process.processId() is the
    // pid of the probe, which heldByAnotherProcess looks for in the message. Clearing the groups
    // matters because root's supplementary groups would otherwise stay with the process.
    if (unprivileged && geteuid() == 0)
        process.start(QStandardPaths::findExecutable(QStringLiteral("setpriv")),
                      QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups"), probe} +
                          arguments);
    else
        process.start(probe, arguments);
}

// Asked of the store at each call instead of being kept, so that it follows the XDG_CONFIG_HOME
// set in initTestCase.
QString SettingsPath() {
    return RegistryStore::IniPathFor(QString::fromLatin1(RegistryStore::DefaultKeyName));
}

// A link of its own on the port, offline until it opens, with the window's side recorded.
struct LinkOn {
    // link is the last member, so the host, waits and settings it is given exist before it and are
    // destroyed after it. Moving it up would hand it members not yet constructed. The port belongs
    // to the caller, who can use it before and after.
    explicit LinkOn(ComPort &port) : link(port, waits, host, settings) {}
    FakeLinkHost host;
    TickWaits waits;
    TCommSettings settings;
    PortLink link;
};

} // namespace

// Qt Test runs initTestCase first, then the slots in the order declared here. A slot with the
// ending _data fills the table for the slot it is named after, which runs once for each row.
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
    void permissionAdvice_data();
    void permissionAdvice();
    void refusedDevicesAsUnprivilegedUser_data();
    void refusedDevicesAsUnprivilegedUser();
    void lockFiles_data();
    void lockFiles();
    void terminalDevices();
    void heldByAnotherProcess_data();
    void heldByAnotherProcess();
    void notASerialDevice();

private:
    // Holds the settings file and the paths of devices that do not exist; its content goes when
    // the test object is destroyed.
    QTemporaryDir dir_;
};

// Sends the settings to the temporary directory before anything asks for their path. Probes
// started without an environment of their own inherit the variable as well.
void TestOpenFailure::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("config"))));
    // Later tests overwrite this file. If the path were still the user's own, the failure here
    // makes Qt Test skip the other tests before they can write to it.
    QVERIFY(SettingsPath().startsWith(dir_.path()));
}

void TestOpenFailure::diagnosis_data() {
    // The values of a row are streamed in the order of these columns, and a value of another type
    // than its column stops the test, so a new column has to be added to every row at the same
    // place.
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("accessible");
    QTest::addColumn<QList<PortHolder>>("holders");
    QTest::addColumn<OpenFailureKind>("kind");
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<DeviceLock>("lock");
    using K = OpenFailureKind;
    using H = QList<PortHolder>;
    using S = QStringList;
    const QString lockPath = QStringLiteral("/run/lock/LCK..ttyUSB0");
    // The fields are the path, the process the file names and whether that process is alive.
    const DeviceLock cli{lockPath, {1180, "modbus-rtu-cli"}, true};
    // Same path, but its process is gone. This one flag separates StaleLock from Busy in the rows
    // further down.
    const DeviceLock ended{lockPath, {999999, "ghost"}, false};
    // The words QSerialPort has when its lock file turns the opening away.
    const QString locking = QStringLiteral("Permission error while locking the device");
    // ENOENT alone does not decide. Here the device does not exist and the answer is NoDevice; in
    // the locked rows the same error comes with an existing device and the words about locking,
    // and the answer is Busy.
    QTest::newRow("not there") << ENOENT << "No such file or directory" << false << true << H{}
                               << K::NoDevice << S{"nothing is plugged in", "/dev/ttyUSB0"} << true
                               << DeviceLock{};
    // The node still exists, yet ENODEV outweighs that. The row has no system text, so the words
    // "No such device" have to be supplied by the diagnosis itself.
    QTest::newRow("gone, ENODEV") << ENODEV << "" << true << true << H{} << K::NoDevice
                                  << S{"No such device"} << true << DeviceLock{};
    // The group in the advice comes from facts.group, which diagnosis() sets to uucp for every
    // row.
    QTest::newRow("no access") << EACCES << "Permission denied" << true << false << H{}
                               << K::PermissionDenied
                               << S{"\"uucp\"", "sudo usermod -aG uucp $USER", "log out and in"}
                               << true << DeviceLock{};
    // The access check found nothing wrong, but with no holder and no lock file to blame, EACCES
    // still counts as a matter of rights. The brltty and gpsd rows differ by a known holder and
    // turn into Busy.
    QTest::newRow("EACCES, access unknown")
        << EACCES << "Permission denied" << true << true << H{} << K::PermissionDenied
        << S{"usermod -aG uucp"} << true << DeviceLock{};
    QTest::newRow("busy, holder known")
        << EBUSY << "Device or resource busy" << true << true << H{{4242, "minicom"}} << K::Busy
        << S{"minicom (pid 4242)", "Close that program"} << true << DeviceLock{};
    // With nobody to name, the text has to say that /proc shows no holder and give a command with
    // which the user can look further.
    QTest::newRow("busy, holder unseen")
        << EBUSY << "Device or resource busy" << true << true << H{} << K::Busy
        << S{"/proc does not show", "fuser -v /dev/ttyUSB0"} << true << DeviceLock{};
    // The lock field is empty here, so the words of the system text are what turns this ENOENT
    // into Busy.
    QTest::newRow("locked, lock file not found")
        << ENOENT << locking << true << true << H{} << K::Busy << S{"in use by another program"}
        << true << DeviceLock{};
    // This holder is a background service with no window to close, so the text has to give a way
    // to stop it or to make it leave the device alone.
    QTest::newRow("ModemManager") << EBUSY << "" << true << true << H{{700, "ModemManager"}}
                                  << K::Busy
                                  << S{"ModemManager (pid 700)", "ID_MM_DEVICE_IGNORE",
                                       "systemctl stop ModemManager"}
                                  << true << DeviceLock{};
    // The error is EACCES, not EBUSY, yet a known holder of an accessible device makes it Busy,
    // with the hint for this program added.
    QTest::newRow("brltty") << EACCES << "" << true << true << H{{9, "brltty"}} << K::Busy
                            << S{"brltty (pid 9)", "apt remove brltty"} << true << DeviceLock{};
    QTest::newRow("holder while EACCES but accessible")
        << EACCES << "" << true << true << H{{1, "gpsd"}} << K::Busy << S{"gpsd (pid 1)"} << true
        << DeviceLock{};
    // No rule fits EIO, so the user gets the device path followed by the system's own words.
    QTest::newRow("other error") << EIO << "Input/output error" << true << true << H{} << K::Other
                                 << S{"/dev/ttyUSB0: Input/output error"} << true << DeviceLock{};
    // A second modbus-rtu-cli of the same user: QLockFile leaves ENOENT behind.
    QTest::newRow("lock file of a live program")
        << ENOENT << locking << true << true
        << H{{1180, "modbus-rtu-cli"}, {1178, "modbus-slave-si"}} << K::Busy
        << S{"in use by another program", "modbus-rtu-cli (pid 1180)", lockPath,
             "Close that program"}
        << true << cli;
    // Another user's lock file, which this user may not read beyond: EACCES, no /proc holder.
    QTest::newRow("lock file of another user's program")
        << EACCES << locking << true << true << H{} << K::Busy
        << S{"in use by another program", "modbus-rtu-cli (pid 1180)"} << true << cli;
    // The same EACCES as in the row above, but the process has ended. Waiting or closing a program
    // would not help, so the text names the file to remove and must not say "in use".
    QTest::newRow("lock file of a program that has ended")
        << EACCES << locking << true << true << H{} << K::StaleLock
        << S{"left behind by ghost (pid 999999)", "sudo rm " + lockPath} << true << ended;
    // A process that has the device open outweighs a stale lock file. Removing the file would not
    // free the device, so minicom is named and not ghost.
    QTest::newRow("stale lock file, device busy all the same")
        << EBUSY << "Device or resource busy" << true << true << H{{77, "minicom"}} << K::Busy
        << S{"minicom (pid 77)"} << true << ended;
    // Every process has /dev/null open: none of them holds it as a serial port.
    QTest::newRow("/dev/null") << ENOTTY << "Inappropriate ioctl for device" << true << true
                               << H{{1, "init"}, {300, "cmake"}} << K::NotSerial
                               << S{"not a serial device"} << false << DeviceLock{};
}

// The device, owner, group and mode are the same for each row; the table supplies the remaining
// facts.
void TestOpenFailure::diagnosis() {
    OpenFailureFacts facts;
    facts.device = QStringLiteral("/dev/ttyUSB0");
    facts.owner = QStringLiteral("root");
    facts.group = QStringLiteral("uucp");
    // Owner and group may read and write, others have no rights. Joining uucp would therefore open
    // the device, which makes the usermod advice in the two permission rows the right one.
    facts.mode = 0660;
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
    QFETCH(bool, terminal);
    QFETCH(DeviceLock, lock);
    facts.terminal = terminal;
    facts.lock = lock;
    const OpenFailureCause cause = DiagnoseOpenFailure(facts);
    // QTEST compares with the "kind" column of the current row, while the phrases are checked one
    // by one below.
    QTEST(cause.kind, "kind");
    for (const QString &part : says)
        QVERIFY2(cause.text.contains(part),
                 qPrintable(part + QStringLiteral(" in: ") + cause.text));
    // Works in both directions: a Busy text has to say "in use", and a text of another kind must
    // not. The stale lock row, for one, fails if its text claims that the device is in use.
    QCOMPARE(cause.text.contains(u"in use"), cause.kind == OpenFailureKind::Busy);
    // The hints about the two services belong to them alone. With minicom as the holder, a text
    // that mentions either name fails here, even though each expected phrase was found.
    const bool hint = cause.text.contains(u"ModemManager") || cause.text.contains(u"brltty");
    QCOMPARE(hint, std::any_of(holders.begin(), holders.end(), [](const PortHolder &h) {
                 return h.name == u"ModemManager" || h.name == u"brltty";
             }));
}

// Builds a /proc with three processes, of which 700 and 9 have the device open and 12 has another
// file open. Two holders must come back.
void TestOpenFailure::holdersFromFakeProc() {
    QTemporaryDir proc;
    QVERIFY(proc.isValid());
    const QString device = proc.filePath(QStringLiteral("ttyUSB0"));
    QVERIFY(WriteFile(device, {}));
    QVERIFY(WriteFile(proc.filePath(QStringLiteral("other")), {}));
    // The third value is what the descriptor points to. The bare name "other" is completed to a
    // path in the temporary directory when the link is made.
    for (const auto &[pid, name, target] :
         {std::tuple{"700", "ModemManager", device}, std::tuple{"12", "bash", QString("other")},
          std::tuple{"9", "brltty", device}}) {
        const QString fd = proc.filePath(QStringLiteral("%1/fd").arg(pid));
        QVERIFY(QDir().mkpath(fd));
        // In the real /proc an open file is a link named after its descriptor number, here 7, that
        // points to the file.
        QVERIFY(QFile::link(target.startsWith(u'/') ? target : proc.filePath(target),
                            fd + QStringLiteral("/7")));
        // The kernel ends comm with a newline. The names compared below have none, so the reader
        // has to strip it.
        QVERIFY(
            WriteFile(proc.filePath(QStringLiteral("%1/comm").arg(pid)), QByteArray(name) + '\n'));
    }
    QVERIFY(QDir().mkpath(proc.filePath(QStringLiteral("sys/fd")))); // not a process
    QList<PortHolder> holders = ProcessesHolding(device, proc.path());
    // The order in which a directory is listed is no part of the result, so the test sorts by
    // number: 9 comes before 700, though as text "700" would come first.
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder &a, const PortHolder &b) { return a.pid < b.pid; });
    QCOMPARE(holders.size(), 2);
    QCOMPARE(holders[0].pid, 9);
    QCOMPARE(holders[0].name, QStringLiteral("brltty"));
    QCOMPARE(holders[1].pid, 700);
    QCOMPARE(holders[1].name, QStringLiteral("ModemManager"));
    // A path that does not exist has no holders, although the descriptors made above are still
    // there.
    QVERIFY(ProcessesHolding(proc.filePath(QStringLiteral("missing")), proc.path()).isEmpty());
}

// Another process of this user holds a file open: the real /proc names it.
void TestOpenFailure::holderFoundInProc() {
    // tail -f keeps its file open until it is killed, so it serves as a holder that needs no
    // terminal.
    const QString held = dir_.filePath(QStringLiteral("held"));
    QVERIFY(WriteFile(held, "x\n"));
    QProcess holder;
    holder.start(QStringLiteral("tail"), {QStringLiteral("-f"), held});
    QVERIFY(holder.waitForStarted(Bound));
    const qint64 pid = holder.processId();
    // waitForStarted says that the process runs, not that tail has opened the file yet, so /proc
    // is asked again until it shows. Both pid and name have to match, which leaves out another
    // tail on the same machine.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QList<PortHolder> holders = ProcessesHolding(held);
            return std::any_of(holders.begin(), holders.end(), [pid](const PortHolder &h) {
                return h.pid == pid && h.name == u"tail";
            });
        }(),
        Bound);
    // tail -f does not end by itself, and waiting after the kill collects the process before the
    // test goes on.
    holder.kill();
    holder.waitForFinished(Bound);
}

// Goes from the port itself to the link above it: the port throws, the link turns the exception
// into a warning for the host.
void TestOpenFailure::missingDevice() {
    const QString missing = dir_.filePath(QStringLiteral("no-such-device"));
    QVERIFY(
        WriteFile(SettingsPath(), QStringLiteral("[PORTS]\nCOM1=%1\n").arg(missing).toLocal8Bit()));
    QtComPort port;
    port.SetComNumber(1);
    try {
        // When no exception comes, QFAIL ends the test, so the text is checked in the handler
        // alone. The cause has to repeat the path from [PORTS], which tells the user which entry
        // to look at.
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
    // The link does not let the PortOpenError out, unlike the bare port above. It stays offline
    // and tells the host.
    line.link.Open();
    QVERIFY(!line.link.Online());
    // Comparing the whole list shows that there is exactly one warning. The reason comes apart
    // from it, in openCauses.
    QCOMPARE(host.warnings, QStringList{QString::fromLatin1(PortOpenFailedText)});
    QCOMPARE(host.openCauses.size(), 1);
    QVERIFY2(host.openCauses[0].contains(u"nothing is plugged in"), qPrintable(host.openCauses[0]));
}

// The phrases include the rejected part in quotes, so the user sees what in the value was not
// understood.
void TestOpenFailure::unusableEntries_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("says");
    QTest::newRow("unknown scheme") << "serial://ttyUSB0"
                                    << "unknown scheme \"serial\"";
    QTest::newRow("empty host") << "tcp://:502"
                                << "no host";
    // 99999 is above 65535, the highest port number TCP has.
    QTest::newRow("port out of range") << "tcp://127.0.0.1:99999"
                                       << "\"99999\"";
}

// Each leaves its ComN closed with the reason; the next ComN is not affected.
void TestOpenFailure::unusableEntries() {
    QFETCH(QString, value);
    QFETCH(QString, says);
    // COM2 has a well-formed entry whose device is missing. Its failure names this path, so it can
    // be told apart from the failure of COM1.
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
    // value(0) gives an empty string for an empty list, so a missing cause fails the check with a
    // message instead of reading past the end.
    QVERIFY2(host.openCauses.value(0).contains(says) &&
                 host.openCauses.value(0).contains(u"COM1 of [PORTS]"),
             qPrintable(host.openCauses.value(0)));
    // The selection counts from 0: the first opening was about COM1, and 1 stands for COM2.
    host.selected = 1;
    line.link.Open();
    // The second cause has to carry the path of COM2, which shows that the reason for COM1 was not
    // kept and reported again.
    QVERIFY2(host.openCauses.value(1).contains(other), qPrintable(host.openCauses.value(1)));
}

// A serial device of root's and the group dialout, as udev makes them, opened by a user outside
// that group: a pseudo-terminal stands in for the device.
void TestOpenFailure::permissionDeniedAsUnprivilegedUser() {
    // Root is needed twice, to give the terminal away with chown and to start a process as another
    // user.
    if (geteuid() != 0)
        QSKIP("Only root can run the probe as another user; this needs root and setpriv");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv (util-linux) is not installed");
    // The device gets the numeric id of this group, and the probe has to come back with its name,
    // so the system must know the group.
    const group *dialout = getgrnam("dialout");
    if (!dialout)
        QSKIP("This system has no group dialout");
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QByteArray device = ptsname(master);
    // grantpt sets the owner and mode of the terminal itself, so these two calls have to come
    // after it or their effect would be lost.
    QCOMPARE(chown(device.constData(), 0, dialout->gr_gid), 0);
    // The probe runs as user and group 65534 with no other groups, so it is neither the owner nor
    // in the group, and the last digit 0 refuses it.
    QCOMPARE(chmod(device.constData(), 0660), 0);

    // The other user has to reach this directory, and /tmp can be entered by anyone. QTemporaryDir
    // makes its directory for the owner alone, so the modes are widened below.
    QTemporaryDir home(QStringLiteral("/tmp/open-failure-XXXXXX"));
    QVERIFY(home.isValid());
    // The probe is started without arguments, so this file is what tells it about the device. The
    // path has to match what the settings store derives from XDG_CONFIG_HOME, which is set to home
    // further down.
    const QString ini = home.filePath(QStringLiteral("QUILLONEX/TARNOVY/SETTINGS.ini"));
    QVERIFY(WriteFile(ini, "[PORTS]\nCOM1=" + device + "\n"));
    // Opening a file needs the right to enter each directory on the way. With one level left out,
    // the probe could not read its settings and would fail for another reason.
    for (const QString &path : {home.path(), home.filePath(QStringLiteral("QUILLONEX")),
                                home.filePath(QStringLiteral("QUILLONEX/TARNOVY"))})
        QCOMPARE(chmod(QFile::encodeName(path), 0755), 0);
    QCOMPARE(chmod(QFile::encodeName(ini), 0644), 0);
    // The build directory may be closed to the other user, so the probe runs from a copy that it
    // can reach and execute.
    const QString probe = home.filePath(QStringLiteral("open_failure_probe"));
    QVERIFY(QFile::copy(QStringLiteral(OPEN_FAILURE_PROBE), probe));
    QCOMPARE(chmod(QFile::encodeName(probe), 0755), 0);

    QProcess process;
    // HOME is moved along with XDG_CONFIG_HOME, because the one inherited from root may be
    // unreadable for the new user.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("HOME"), home.path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(home.path());
    process.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"), probe});
    QVERIFY(process.waitForFinished(30000));
    // Closed only after the probe has ended. Before that, the terminal would vanish and the probe
    // would report a missing device instead of a refused one.
    close(master);
    const QString cause = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    // The tests with a probe expect exit code 2 when the opening was refused and the cause was
    // written to standard output. Standard error only helps to explain a failure.
    QVERIFY2(process.exitCode() == 2, qPrintable(errors + cause));
    QVERIFY2(cause.contains(u"Permission denied") && cause.contains(QString::fromLatin1(device)) &&
                 cause.contains(u"\"dialout\"") &&
                 cause.contains(u"sudo usermod -aG dialout $USER") &&
                 cause.contains(u"log out and in again"),
             qPrintable(cause));
}

// Joining a group is advised only where it is safe and helps; every other refusal states the
// device's rights and what would help instead.
void TestOpenFailure::permissionAdvice_data() {
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("userGroups");
    // Both directions are tested through this column: a name demands the usermod command with that
    // group, and an empty value forbids any mention of usermod.
    QTest::addColumn<QString>("join"); // the group advised, empty: none
    QTest::addColumn<QStringList>("says");
    using S = QStringList;
    QTest::newRow("tty of dialout, 0660")
        << true << "root"
        << "dialout" << 0660 << S{"nobody"} << "dialout" << S{"log out and in again"};
    QTest::newRow("tty of uucp, 0660") << true << "uucp"
                                       << "uucp" << 0660 << S{} << "uucp" << S{};
    // Others may read under 0664 but not write. A port needs both, so the group still has to be
    // joined.
    QTest::newRow("tty of plugdev, 0664") << true << "root"
                                          << "plugdev" << 0664 << S{} << "plugdev" << S{};
    // The group has no rights under 0600, so membership would change nothing. The text states the
    // rights and points to a udev rule.
    QTest::newRow("root's tty, 0600")
        << true << "root"
        << "root" << 0600 << S{} << ""
        << S{"owner \"root\"", "group \"root\"", "mode 0600", "udev rule", "README"};
    // Here membership would open the device, since the group has 6, read and write. The advice is
    // still withheld, because the group root gives far more than a serial port.
    QTest::newRow("root's tty, group root may write")
        << true << "root"
        << "root" << 0660 << S{} << "" << S{"\"root\" is no group for serial devices", "udev rule"};
    // The group digit 2 lets members write but not read, so joining tty would not be enough for a
    // port.
    QTest::newRow("a console of tty")
        << true << "root"
        << "tty" << 0620 << S{} << "" << S{"group \"tty\"", "mode 0620", "udev rule"};
    // The mode is written as four octal digits, so 0 has to appear as 0000. A well-known serial
    // group does not help when its digit is 0.
    QTest::newRow("tty of dialout, mode 000")
        << true << "root"
        << "dialout" << 0 << S{} << "" << S{"mode 0000", "may not read and write", "udev rule"};
    QTest::newRow("tty of dialout, group may only read")
        << true << "root"
        << "dialout" << 0640 << S{} << "" << S{"mode 0640", "udev rule"};
    // Membership would let the user read this file, but it is no serial device, so the text sends
    // the user back to the [PORTS] entry.
    QTest::newRow("/etc/shadow") << false << "root"
                                 << "shadow" << 0640 << S{} << ""
                                 << S{"not a serial device", "group \"shadow\"", "[PORTS]"};
    QTest::newRow("a disk") << false << "root"
                            << "disk" << 0660 << S{} << "" << S{"not a serial device"};
    // Same group and mode as the first row, differing only in the serial flag, which alone takes
    // the advice away.
    QTest::newRow("a disk of dialout")
        << false << "root"
        << "dialout" << 0660 << S{} << "" << S{"not a serial device"};
    // The user has the membership already, so the usermod command would change nothing and the
    // text says so.
    QTest::newRow("already in dialout") << true << "root"
                                        << "dialout" << 0660 << S{"users", "dialout"} << ""
                                        << S{"in the group \"dialout\" already"};
    // An empty name stands for a group that could not be looked up. The text shows "unknown", and
    // no command is built with a blank in place of the group.
    QTest::newRow("group unknown")
        << true << "root"
        << "" << 0660 << S{} << "" << S{"group \"unknown\"", "udev rule"};
}

void TestOpenFailure::permissionAdvice() {
    QFETCH(bool, serial);
    QFETCH(QString, owner);
    QFETCH(QString, group);
    QFETCH(int, mode);
    QFETCH(QStringList, userGroups);
    QFETCH(QString, join);
    QFETCH(QStringList, says);
    const QString device = QStringLiteral("/dev/ttyUSB0");
    // The facts are given in the order device, serial, owner, group, mode, groups of the user. The
    // table holds the mode as int, so it is converted here.
    const QString text =
        PermissionAdvice({device, serial, owner, group, static_cast<unsigned>(mode), userGroups});
    QVERIFY2(text.contains(device), qPrintable(text));
    // A single mention of usermod fails the rows with an empty join, so a refusal cannot carry the
    // command beside other advice.
    QVERIFY2(text.contains(u"usermod") == !join.isEmpty(), qPrintable(text));
    if (!join.isEmpty())
        QVERIFY2(text.contains(QStringLiteral("sudo usermod -aG %1 $USER").arg(join)),
                 qPrintable(text));
    for (const QString &part : says)
        QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" in: ") + text));
}

// Each row is a case where joining the group would not help or is not offered, so the test itself
// rejects any usermod in the output.
void TestOpenFailure::refusedDevicesAsUnprivilegedUser_data() {
    QTest::addColumn<bool>("terminal"); // a pseudo-terminal, else a plain file
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("says");
    QTest::newRow("root's terminal, 0600")
        << true << "root" << 0600 << QStringList{"owner \"root\"", "mode 0600", "udev rule"};
    QTest::newRow("terminal of dialout, mode 000")
        << true << "dialout" << 0 << QStringList{"mode 0000", "udev rule"};
    QTest::newRow("a file of root, 0640")
        << false << "root" << 0640 << QStringList{"not a serial device"};
}

// The real opening as a user outside every group: the advice comes from the device as it is.
void TestOpenFailure::refusedDevicesAsUnprivilegedUser() {
    if (geteuid() != 0)
        QSKIP("Only root can run the probe as another user; this needs root and setpriv");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv (util-linux) is not installed");
    QFETCH(bool, terminal);
    QFETCH(QString, group);
    QFETCH(int, mode);
    QFETCH(QStringList, says);
    // The word struct is needed, because the local variable group hides the type of that name.
    const struct group *entry = getgrnam(group.toLocal8Bit().constData());
    if (!entry)
        QSKIP("This system lacks the group");
    QTemporaryDir home(QStringLiteral("/tmp/open-failure-XXXXXX"));
    QVERIFY(home.isValid());
    // Also made for the plain file row, where it goes unused. It lives until the end of the test
    // and so keeps the terminal present while the probe runs.
    OpenTerminal pty;
    const QByteArray device = terminal ? QFile::encodeName(pty.device)
                                       : QFile::encodeName(home.filePath(QStringLiteral("shadow")));
    QVERIFY(!device.isEmpty());
    if (!terminal)
        QVERIFY(WriteFile(QString::fromLocal8Bit(device), "secret\n"));
    // Done after the file is written, since it has to exist before its owner and mode can be set.
    QCOMPARE(chown(device.constData(), 0, entry->gr_gid), 0);
    QCOMPARE(chmod(device.constData(), static_cast<mode_t>(mode)), 0);
    // Lets the other user through to the probe and the file, so that the refusal comes from the
    // mode of the device and not from the directory around it.
    QCOMPARE(chmod(QFile::encodeName(home.path()), 0755), 0);
    const QString probe = home.filePath(QStringLiteral("open_failure_probe"));
    QVERIFY(QFile::copy(QStringLiteral(OPEN_FAILURE_PROBE), probe));
    QCOMPARE(chmod(QFile::encodeName(probe), 0755), 0);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("HOME"), home.path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(home.path());
    // The device is passed as an argument this time, so no settings file has to be written. Owner,
    // group and mode are left for the probe to read from the device itself.
    process.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"), probe, QStringLiteral("open"),
                            QString::fromLocal8Bit(device)});
    QVERIFY(process.waitForFinished(30000));
    const QString cause = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(process.exitCode() == 2, qPrintable(errors + cause));
    QVERIFY2(!cause.contains(u"usermod"), qPrintable(cause));
    for (const QString &part : says + QStringList{QString::fromLocal8Bit(device)})
        QVERIFY2(cause.contains(part), qPrintable(part + QStringLiteral(" in: ") + cause));
}

// The file name is LCK.. and the device path without /dev/, each remaining slash turned into an
// underscore: /dev/pts/3 gives pts_3. A path outside /dev keeps its leading slash, so /tmp/x/com1
// gives _tmp_x_com1.
void TestOpenFailure::lockFiles_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("alive");
    // The file says modbus-rtu-cli, but the /proc of the test calls process 4242 minicom. For a
    // living process the name from /proc is the one reported.
    QTest::newRow("QLockFile's, live") << "/dev/ttyUSB0"
                                       << "LCK..ttyUSB0" << QByteArray("4242\nmodbus-rtu-cli\nvm\n")
                                       << qint64(4242) << "minicom" << true;
    // No process 31337 exists in the /proc of the test, so alive is false and the name can only
    // come from the second line of the file.
    QTest::newRow("QLockFile's, ended")
        << "/dev/ttyUSB0"
        << "LCK..ttyUSB0" << QByteArray("31337\nghost\nvm\n") << qint64(31337) << "ghost" << false;
    // The number is padded with blanks to ten characters, and there is no second line. The blanks
    // have to be skipped, and the name comes from /proc.
    QTest::newRow("UUCP's, padded")
        << "/dev/ttyS1"
        << "LCK..ttyS1" << QByteArray("      4242\n") << qint64(4242) << "minicom" << true;
    QTest::newRow("below /dev/") << "/dev/pts/3"
                                 << "LCK..pts_3" << QByteArray("4242\n") << qint64(4242)
                                 << "minicom" << true;
    QTest::newRow("outside /dev") << "/tmp/x/com1"
                                  << "LCK.._tmp_x_com1" << QByteArray("4242\n") << qint64(4242)
                                  << "minicom" << true;
    // A lock on ttyUSB0 says nothing about ttyUSB1, so the result is empty: pid 0, no name, not
    // alive.
    QTest::newRow("another device's")
        << "/dev/ttyUSB1"
        << "LCK..ttyUSB0" << QByteArray("4242\n") << qint64(0) << "" << false;
}

// The lock file QSerialPort would take, read in a lock directory and a /proc of our making.
void TestOpenFailure::lockFiles() {
    QFETCH(QString, device);
    QFETCH(QString, file);
    QFETCH(QByteArray, text);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString locks = root.filePath(QStringLiteral("lock"));
    const QString proc = root.filePath(QStringLiteral("proc"));
    QVERIFY(WriteFile(locks + u'/' + file, text));
    // The only process in this /proc, so 4242 is alive and any other number has ended.
    QVERIFY(WriteFile(proc + QStringLiteral("/4242/comm"), "minicom\n"));
    // The first directory does not exist. It has to be passed over and the search must go on to
    // the second.
    const QStringList directories{root.filePath(QStringLiteral("missing")), locks};
    const DeviceLock lock = LockOf(device, directories, proc);
    QTEST(lock.holder.pid, "pid");
    QTEST(lock.holder.name, "name");
    QTEST(lock.alive, "alive");
    // Path and holder come together: either a lock was found and both are set, or neither is.
    QCOMPARE(lock.path.isEmpty(), lock.holder.pid == 0);
}

void TestOpenFailure::terminalDevices() {
    OpenTerminal terminal;
    QVERIFY(!terminal.device.isEmpty());
    QVERIFY(IsTerminalDevice(terminal.device));
    // /dev/null and /dev/zero are character devices just as a terminal is, so the kind of file
    // alone cannot give the answer.
    QVERIFY(!IsTerminalDevice(QStringLiteral("/dev/null")));
    QVERIFY(!IsTerminalDevice(QStringLiteral("/dev/zero")));
    QVERIFY(!IsTerminalDevice(SettingsPath()));
    QVERIFY(!IsTerminalDevice(dir_.filePath(QStringLiteral("missing"))));
}

void TestOpenFailure::heldByAnotherProcess_data() {
    // The word the holding probe gets as its first argument, which selects how it keeps the
    // device.
    QTest::addColumn<QString>("hold");
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<QStringList>("says");
    // The window on the device and modbus-rtu-cli after it: the lock file turns it away.
    QTest::newRow("lock file") << "hold" << false
                               << QStringList{"in use by another program", "/LCK..pts_"};
    // A program without lock files that made the device exclusive: open() says EBUSY.
    QTest::newRow("TIOCEXCL") << "exclusive" << true << QStringList{"in use by another program"};
}

// A second process holds a pseudo-terminal; a third opens it as the tester does.
void TestOpenFailure::heldByAnotherProcess() {
    QFETCH(QString, hold);
    QFETCH(bool, unprivileged);
    QFETCH(QStringList, says);
    // The same condition under which StartProbe calls setpriv, so the test is skipped only when
    // the tool would be needed.
    if (unprivileged && geteuid() == 0 &&
        QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("setpriv (util-linux) is not installed");
    OpenTerminal terminal;
    QVERIFY(!terminal.device.isEmpty());
    QTemporaryDir bin(QStringLiteral("/tmp/open-failure-XXXXXX"));
    QVERIFY(bin.isValid());
    const QString probe = bin.filePath(QStringLiteral("open_failure_probe"));
    QVERIFY(QFile::copy(QStringLiteral(OPEN_FAILURE_PROBE), probe));
    QCOMPARE(chmod(QFile::encodeName(bin.path()), 0755), 0);
    QCOMPARE(chmod(QFile::encodeName(probe), 0755), 0);

    QProcess holder;
    StartProbe(holder, probe, {hold, terminal.device}, unprivileged);
    QVERIFY(holder.waitForStarted(Bound));
    // The probe's own pid even when setpriv started it. The message of the opener has to contain
    // this number.
    const qint64 pid = holder.processId();
    QByteArray said;
    // The output may arrive in pieces, "he" and then "ld", so it is collected until the word is
    // complete. Starting the opener earlier could let it in before the device is held. A holder
    // that has already ended also stops the wait.
    QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains("held") ||
                                 holder.state() == QProcess::NotRunning,
                             Bound);
    // Tells the two ends of the wait apart: if the holder gave up, its error output is shown.
    QVERIFY2(holder.state() == QProcess::Running, holder.readAllStandardError().constData());

    QProcess opener;
    StartProbe(opener, probe, {QStringLiteral("open"), terminal.device}, unprivileged);
    QVERIFY(opener.waitForFinished(30000));
    const QString cause = QString::fromLocal8Bit(opener.readAllStandardOutput());
    // The end of its input is what lets the holder finish. This comes after the opener has ended,
    // because otherwise the device could already be free when it tries.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(Bound));
    QVERIFY2(opener.exitCode() == 2, qPrintable(opener.readAllStandardError() + cause));
    // The device and the pid are known only at run time, so they are added to the phrases of the
    // row here.
    says << terminal.device << QStringLiteral("(pid %1)").arg(pid);
    for (const QString &part : says)
        QVERIFY2(cause.contains(part), qPrintable(part + QStringLiteral(" in: ") + cause));
}

void TestOpenFailure::notASerialDevice() {
    QtComPort port;
    // Sets the device directly, so this test does not depend on the [PORTS] section that earlier
    // tests have left.
    port.SetDeviceOverride(QStringLiteral("/dev/null"));
    try {
        port.SetOpen(true);
        QFAIL("opened /dev/null as a serial port");
    } catch (const PortOpenError &error) {
        // Many processes have /dev/null open, and a search for holders would find them. The text
        // must still speak of the kind of device and not of another program.
        QVERIFY2(error.Cause().contains(u"/dev/null is not a serial device") &&
                     !error.Cause().contains(u"in use"),
                 qPrintable(error.Cause()));
    }
}

// Runs with a QCoreApplication, so no display is needed. The class is defined in this .cpp, which
// is why its moc output is included after it.
QTEST_GUILESS_MAIN(TestOpenFailure)
#include "test_open_failure.moc"
