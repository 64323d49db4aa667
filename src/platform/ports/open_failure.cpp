/*
 * Works out why a serial device would not open and words the cause with its remedy.
 * TakeOpenFailureFacts gathers what the system shows (rights, tty driver, lock file, holders) into
 * an OpenFailureFacts, and DiagnoseOpenFailure turns that into a kind and a text without asking
 * the system again. The facts belong right after the failed opening, since devices, locks and
 * processes come and go. The process and lock searches take the /proc root as a parameter, so they
 * can run over another directory tree.
 */
#include "platform/ports/open_failure.h"

#include "platform/ports/permission_advice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

QString Tr(const char *text) {
    return QCoreApplication::translate("OpenFailure", text);
}

// ENOENT is a missing path; ENODEV and ENXIO can come from a node that exists with no device
// behind it, which is why DiagnoseOpenFailure asks this even after its existence check.
bool MeansNoDevice(int error) {
    return error == ENOENT || error == ENODEV || error == ENXIO;
}

bool MeansPermission(int error) {
    return error == EACCES || error == EPERM;
}

QString HolderList(const QList<PortHolder> &holders) {
    QStringList names;
    for (const PortHolder &holder : holders)
        names << QStringLiteral("%1 (pid %2)").arg(holder.name).arg(holder.pid);
    return names.join(QStringLiteral(", "));
}

// Compares whole names without regard to case. The kernel cuts a command name to 15 characters,
// and both names asked for here are short enough to arrive whole.
bool HeldBy(const QList<PortHolder> &holders, QStringView name) {
    return std::any_of(holders.begin(), holders.end(), [name](const PortHolder &holder) {
        return holder.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// The lock file's process is the one that certainly holds the device; others /proc shows
// with it open may share it by design, as a simulated slave keeps its pseudo-terminal open.
QList<PortHolder> AllHolders(const OpenFailureFacts &facts) {
    return facts.lock.alive ? QList<PortHolder>{facts.lock.holder} : facts.holders;
}

QString HolderHints(const QList<PortHolder> &holders) {
    QString text;
    if (HeldBy(holders, u"ModemManager"))
        text += u' ' + Tr("ModemManager probes every new serial adapter as a modem: stop it "
                          "(sudo systemctl stop ModemManager) or keep it off this adapter with "
                          "a udev rule setting ENV{ID_MM_DEVICE_IGNORE}=\"1\".");
    if (HeldBy(holders, u"brltty"))
        text += u' ' + Tr("brltty, the Braille display driver, takes some USB serial adapters for "
                          "a display: without a Braille display, remove it (sudo apt remove "
                          "brltty).");
    return text;
}

QString BusyText(const OpenFailureFacts &facts) {
    const QList<PortHolder> holders = AllHolders(facts);
    if (holders.isEmpty())
        return Tr("%1 is in use by another program, which /proc does not show to this user. "
                  "\"sudo fuser -v %1\" names it; close that program and try again.")
            .arg(facts.device);
    QString text = Tr("%1 is in use by another program: %2. Close that program and try again.")
                       .arg(facts.device, HolderList(holders));
    if (facts.lock.alive)
        text += u' ' + Tr("It holds the lock file %1.").arg(facts.lock.path);
    return text + HolderHints(holders);
}

QString StaleLockText(const OpenFailureFacts &facts) {
    return Tr("%1 is locked by %2, a lock file left behind by %3 (pid %4), which has ended. "
              "Remove it (sudo rm %2) and try again.")
        .arg(facts.device, facts.lock.path, facts.lock.holder.name)
        .arg(facts.lock.holder.pid);
}

QString PermissionText(const OpenFailureFacts &facts) {
    return PermissionAdvice(
        {facts.device, facts.terminal, facts.owner, facts.group, facts.mode, facts.userGroups});
}

#ifdef Q_OS_UNIX
QStringList ProcessGroups() {
    // The first call only counts the groups, the second fetches them. A failure gives -1, which
    // max turns into an empty list, so the effective group added below is then the only one.
    QList<gid_t> ids(std::max(0, ::getgroups(0, nullptr)));
    ids.resize(std::max(0, ::getgroups(static_cast<int>(ids.size()), ids.data())));
    ids << ::getegid();
    QStringList names;
    for (const gid_t id : ids)
        if (const struct group *entry = ::getgrgid(id); entry && !names.contains(entry->gr_name))
            names << QString::fromLocal8Bit(entry->gr_name);
    return names;
}
#endif

OpenFailureCause NoDeviceCause(const OpenFailureFacts &facts) {
    switch (facts.origin) {
    case DeviceOrigin::Given:
        return {OpenFailureKind::NoDevice,
                Tr("No such device: nothing is plugged in behind %1. Plug the adapter in, or "
                   "give the path of a device that is there.")
                    .arg(facts.device)};
    case DeviceOrigin::Automatic:
        return {OpenFailureKind::NoDevice,
                Tr("No such device: nothing is plugged in behind %1. Plug the adapter in.")
                    .arg(facts.device)};
    case DeviceOrigin::PortsEntry:
        break;
    }
    return {OpenFailureKind::NoDevice,
            Tr("No such device: nothing is plugged in behind %1. Plug the adapter in, or "
               "correct the entry in [PORTS].")
                .arg(facts.device)};
}

OpenFailureCause NotSerialCause(const OpenFailureFacts &facts) {
    const QString text = Tr("%1 is not a serial device.").arg(facts.device);
    switch (facts.origin) {
    case DeviceOrigin::Given:
        return {OpenFailureKind::NotSerial, text + Tr(" Give the path of a serial port.")};
    case DeviceOrigin::Automatic:
        return {OpenFailureKind::NotSerial, text};
    case DeviceOrigin::PortsEntry:
        break;
    }
    return {OpenFailureKind::NotSerial, text + Tr(" Correct the entry in [PORTS].")};
}

// QSerialPort words a refusal by the lock file so; it has no error code of its own.
bool LockRefused(const OpenFailureFacts &facts) {
    return facts.systemText.contains(u"lock", Qt::CaseInsensitive);
}

// Empty when the process has ended or its file cannot be read, so callers put the pid or the lock
// file's word in its place. Trimming takes off the newline the kernel adds.
QString CommandName(const QDir &proc, const QString &pid) {
    QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                          : QString();
}

// The directories QSerialPort looks in for lock files, in its order.
QStringList UsualLockDirectories() {
    return {QStringLiteral("/var/lock"),
            QStringLiteral("/etc/locks"),
            QStringLiteral("/var/spool/locks"),
            QStringLiteral("/var/spool/uucp"),
            QStringLiteral("/tmp"),
            QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"),
            QStringLiteral("/run/lock")};
}

// QSerialPort names the lock after the path below /dev, or the whole path elsewhere.
QString LockFileName(const QString &device) {
    // /dev/ttyUSB0 becomes LCK..ttyUSB0 and /dev/pts/3 becomes LCK..pts_3; outside /dev the
    // leading slash is kept as an underscore, so /tmp/vport becomes LCK.._tmp_vport.
    QString name = device.startsWith(u"/dev/") ? device.mid(5) : device;
    name.replace(u'/', u'_');
    return QStringLiteral("LCK..") + name;
}

#ifdef Q_OS_UNIX
// Takes "64-95" with both ends included and a lone "5" as 5 to 5. Text that is not a number leaves
// firstOk or lastOk false and matches nothing.
bool InRange(QStringView range, unsigned minor) {
    const qsizetype dash = range.indexOf(u'-');
    bool firstOk = false;
    bool lastOk = false;
    const uint first = range.left(dash < 0 ? range.size() : dash).toUInt(&firstOk);
    const uint last = dash < 0 ? first : range.mid(dash + 1).toUInt(&lastOk);
    return firstOk && (dash < 0 || lastOk) && minor >= first && minor <= last;
}

// A line of /proc/tty/drivers: name, path, major, minor range, type.
bool DriverServes(const QString &line, unsigned major, unsigned minor) {
    const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
    if (fields.size() < 5)
        return false;
    // Counted from the end, so spaces in the driver's name do not shift the columns: in "usbserial
    // /dev/ttyUSB 188 0-511 serial" the third from last is major 188 and the second from last the
    // minors 0 to 511.
    return fields[fields.size() - 3].toUInt() == major && InRange(fields[fields.size() - 2], minor);
}
#endif

} // namespace

// The first test that fits decides, so their order is part of the answer: existence, then the lock
// file, then errno and the rights. Moving the errno tests up would let a value left over from the
// lock's checks name the wrong cause.
OpenFailureCause DiagnoseOpenFailure(const OpenFailureFacts &facts) {
    if (!facts.exists)
        return NoDeviceCause(facts);
    if (facts.lock.alive)
        return {OpenFailureKind::Busy, BusyText(facts)};
    // The opening stopped at the lock file, before the device: errno says nothing about it.
    if (LockRefused(facts))
        return facts.lock.path.isEmpty()
                   ? OpenFailureCause{OpenFailureKind::Busy, BusyText(facts)}
                   : OpenFailureCause{OpenFailureKind::StaleLock, StaleLockText(facts)};
    if (MeansNoDevice(facts.systemError))
        return NoDeviceCause(facts);
    // Comes before the terminal test, so a file that is neither accessible nor serial is reported
    // as a refusal; PermissionAdvice has its own words for the non-serial case.
    if (!facts.accessible)
        return {OpenFailureKind::PermissionDenied, PermissionText(facts)};
    if (!facts.terminal)
        return NotSerialCause(facts);
    // TIOCEXCL on the device turns a second opening away with EBUSY. A holder /proc shows
    // also explains a refusal this user's rights do not.
    if (facts.systemError == EBUSY ||
        (!facts.holders.isEmpty() && MeansPermission(facts.systemError)))
        return {OpenFailureKind::Busy, BusyText(facts)};
    if (MeansPermission(facts.systemError))
        return {OpenFailureKind::PermissionDenied, PermissionText(facts)};
    const QString text = facts.systemText.isEmpty() ? Tr("unknown error") : facts.systemText;
    return {OpenFailureKind::Other, QStringLiteral("%1: %2").arg(facts.device, text)};
}

QList<PortHolder> ProcessesHolding(const QString &path, const QString &procRoot) {
    QList<PortHolder> holders;
    // Links under /proc/PID/fd show the real path, so a name such as a /dev/serial/by-id link has
    // to be resolved before comparing. A path that no longer exists resolves to nothing and has no
    // holders.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return holders;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QDir proc(procRoot);
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        if (!number || pid == self)
            continue;
        const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
        // Device files are listed only with QDir::System. A process whose fd directory this user
        // may not read yields an empty list and is passed over, so an empty result does not prove
        // the device free.
        const QFileInfoList links = fds.entryInfoList(QDir::System | QDir::Files);
        const bool holds = std::any_of(links.begin(), links.end(), [&target](const QFileInfo &fd) {
            return fd.symLinkTarget() == target;
        });
        if (!holds)
            continue;
        const QString name = CommandName(proc, pid);
        holders.append({id, name.isEmpty() ? pid : name});
    }
    return holders;
}

// The first directory with a readable lock file of that name decides; a file that cannot be opened
// counts as none. When none is found, the returned lock has an empty path and alive is false.
DeviceLock LockOf(const QString &device, const QStringList &lockDirectories,
                  const QString &procRoot) {
    DeviceLock lock;
    const QString name = LockFileName(device);
    for (const QString &directory :
         lockDirectories.isEmpty() ? UsualLockDirectories() : lockDirectories) {
        QFile file(QDir(directory).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // "PID\nprogram\n..." as QLockFile writes it, or the UUCP's padded "     PID\n".
        const QStringList words =
            QString::fromLocal8Bit(file.read(1024))
                .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        lock.path = file.fileName();
        // "4242\nterm\n" gives pid 4242 and the name term. An empty file, or one that does not
        // start with a number, gives pid 0, which does not count as alive; path stays set, so
        // DiagnoseOpenFailure can still call the lock stale.
        lock.holder.pid = words.value(0).toLongLong();
        const QDir proc(procRoot);
        const QString pid = QString::number(lock.holder.pid);
        lock.alive = lock.holder.pid > 0 && proc.exists(pid);
        const QString running = lock.alive ? CommandName(proc, pid) : QString();
        // The running process's own name comes first, then the program the file names, then the
        // pid as text, as for a UUCP file with nothing but a number.
        lock.holder.name = running.isEmpty() ? words.value(1, pid) : running;
        return lock;
    }
    return lock;
}

bool IsTerminalDevice(const QString &device, const QString &procRoot) {
#ifdef Q_OS_UNIX
    struct stat status {};
    // stat follows links, so a by-id name is judged by the device it leads to; a regular file or a
    // directory is no terminal.
    if (::stat(QFile::encodeName(device).constData(), &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
    QFile drivers(QDir(procRoot).filePath(QStringLiteral("tty/drivers")));
    // Without the table nothing says it is no terminal.
    if (!drivers.open(QIODevice::ReadOnly | QIODevice::Text))
        return true;
    const QStringList lines = QString::fromLocal8Bit(drivers.readAll()).split(u'\n');
    return std::any_of(lines.begin(), lines.end(), [&status](const QString &line) {
        return DriverServes(line, major(status.st_rdev), minor(status.st_rdev));
    });
#else
    Q_UNUSED(device);
    Q_UNUSED(procRoot);
    return true;
#endif
}

OpenFailureFacts TakeOpenFailureFacts(const QString &device, int systemError,
                                      const QString &systemText, DeviceOrigin origin) {
    OpenFailureFacts facts;
    facts.device = device;
    facts.origin = origin;
    facts.systemError = systemError;
    facts.systemText = systemText;
    const QFileInfo info(device);
    // False also for a link whose target is gone, as when the adapter behind a fixed name is
    // unplugged.
    facts.exists = info.exists();
    facts.owner = info.owner();
    facts.group = info.group();
#ifdef Q_OS_UNIX
    struct stat status {};
    if (::stat(QFile::encodeName(device).constData(), &status) == 0)
        facts.mode = status.st_mode & 07777;
    facts.userGroups = ProcessGroups();
    facts.accessible =
        !facts.exists || ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0;
#endif
    // The rest stays at its defaults, which DiagnoseOpenFailure does not look at once exists is
    // false.
    if (!facts.exists)
        return facts;
    facts.terminal = IsTerminalDevice(device);
    facts.lock = LockOf(device);
    // Every process has /dev/null open, and a terminal that failed for another reason is not
    // held: only a serial device turned away as held, by no live lock file's process, is
    // searched for its holders.
    const bool turnedAway =
        !facts.lock.alive &&
        (systemError == EBUSY || MeansPermission(systemError) || LockRefused(facts));
    if (facts.accessible && facts.terminal && turnedAway)
        facts.holders = ProcessesHolding(device);
    return facts;
}
