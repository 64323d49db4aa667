#pragma once
// Why a serial device would not open, and what to do about it: the decision over the facts of
// the failure (DiagnoseOpenFailure) apart from taking those facts from the system.

#include <QList>
#include <QString>

inline constexpr const char *ProcRoot = "/proc";

// A process that has the device open, as /proc shows it.
struct PortHolder {
    qint64 pid = 0;
    QString name; // its command name (/proc/PID/comm)
};

struct OpenFailureFacts {
    QString device;      // the path opened
    int systemError = 0; // errno of the failed opening; 0 when unknown
    QString systemText;  // the system's words for the failure
    bool exists = true;
    bool accessible = true; // read and write allowed to this user
    QString group;          // the device's group
    QList<PortHolder> holders;
};

enum class OpenFailureKind { NoDevice, PermissionDenied, Busy, Other };

struct OpenFailureCause {
    OpenFailureKind kind = OpenFailureKind::Other;
    QString text; // cause and remedy, for the warning's second line
};

OpenFailureCause DiagnoseOpenFailure(const OpenFailureFacts &facts);

// The processes that have path open, as far as /proc lets this user see; ours left out.
QList<PortHolder> ProcessesHolding(const QString &path,
                                   const QString &procRoot = QString::fromLatin1(ProcRoot));

// The facts of a failed opening of device, taken now.
OpenFailureFacts TakeOpenFailureFacts(const QString &device, int systemError,
                                      const QString &systemText);
