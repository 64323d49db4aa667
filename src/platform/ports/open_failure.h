#pragma once
// Why a serial device would not open, and what to do about it: the decision over the facts of
// the failure (DiagnoseOpenFailure) apart from taking those facts from the system.

#include <QList>
#include <QString>
#include <QStringList>

inline constexpr const char *ProcRoot = "/proc";

// A process that has the device open, as /proc shows it.
struct PortHolder {
    qint64 pid = 0;
    QString name; // its command name (/proc/PID/comm)
};

// A UUCP lock file on the device, as serial programs (QSerialPort among them) take one.
struct DeviceLock {
    QString path;       // empty when there is none
    PortHolder holder;  // the pid it names; the name from /proc, or else from the file
    bool alive = false; // that process still runs
};

// Where the device's path came from: the advice to correct an entry in [PORTS] is for a path
// that one gave.
enum class DeviceOrigin { PortsEntry, Given, Automatic };

struct OpenFailureFacts {
    QString device; // the path opened
    DeviceOrigin origin = DeviceOrigin::PortsEntry;
    // errno of the failed opening; 0 when unknown. After a lock file refused the opening it
    // is whatever the lock's checks left behind (ENOENT, EEXIST, EACCES), never the cause.
    int systemError = 0;
    QString systemText; // the system's words for the failure
    bool exists = true;
    bool accessible = true; // read and write allowed to this user
    bool terminal = true;   // a device of a tty driver, as a serial port is
    QString owner;          // the device's owner
    QString group;          // the device's group
    unsigned mode = 0;      // the device's permission bits
    QStringList userGroups; // the groups this process runs with
    DeviceLock lock;
    QList<PortHolder> holders;
};

enum class OpenFailureKind { NoDevice, PermissionDenied, Busy, StaleLock, NotSerial, Other };

struct OpenFailureCause {
    OpenFailureKind kind = OpenFailureKind::Other;
    QString text; // cause and remedy, for the warning's second line
};

OpenFailureCause DiagnoseOpenFailure(const OpenFailureFacts &facts);

// The processes that have path open, as far as /proc lets this user see; ours left out.
QList<PortHolder> ProcessesHolding(const QString &path,
                                   const QString &procRoot = QString::fromLatin1(ProcRoot));

// The lock file a UUCP-style program keeps for device in one of the usual lock directories.
DeviceLock LockOf(const QString &device, const QStringList &lockDirectories = {},
                  const QString &procRoot = QString::fromLatin1(ProcRoot));

// Whether device is a character device that /proc/tty/drivers assigns to a tty driver.
bool IsTerminalDevice(const QString &device,
                      const QString &procRoot = QString::fromLatin1(ProcRoot));

// The facts of a failed opening of device, taken now.
OpenFailureFacts TakeOpenFailureFacts(const QString &device, int systemError,
                                      const QString &systemText,
                                      DeviceOrigin origin = DeviceOrigin::PortsEntry);
