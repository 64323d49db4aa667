#include "platform/ports/open_failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

QString Tr(const char *text) {
    return QCoreApplication::translate("OpenFailure", text);
}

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

bool HeldBy(const QList<PortHolder> &holders, QStringView name) {
    return std::any_of(holders.begin(), holders.end(), [name](const PortHolder &holder) {
        return holder.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QString BusyText(const OpenFailureFacts &facts) {
    if (facts.holders.isEmpty())
        return Tr("%1 is in use by another program, which /proc does not show to this user. "
                  "\"sudo fuser -v %1\" names it; close that program and try again.")
            .arg(facts.device);
    QString text = Tr("%1 is in use by %2. Close that program and try again.")
                       .arg(facts.device, HolderList(facts.holders));
    if (HeldBy(facts.holders, u"ModemManager"))
        text += u' ' + Tr("ModemManager probes every new serial adapter as a modem: stop it "
                          "(sudo systemctl stop ModemManager) or keep it off this adapter with "
                          "a udev rule setting ENV{ID_MM_DEVICE_IGNORE}=\"1\".");
    if (HeldBy(facts.holders, u"brltty"))
        text += u' ' + Tr("brltty, the Braille display driver, takes some USB serial adapters for "
                          "a display: without a Braille display, remove it (sudo apt remove "
                          "brltty).");
    return text;
}

QString PermissionText(const OpenFailureFacts &facts) {
    const QString group = facts.group.isEmpty() ? QStringLiteral("dialout") : facts.group;
    return Tr("Permission denied on %1: the device belongs to the group \"%2\". Add yourself "
              "to it once with \"sudo usermod -aG %2 $USER\", then log out and in again.")
        .arg(facts.device, group);
}

} // namespace

OpenFailureCause DiagnoseOpenFailure(const OpenFailureFacts &facts) {
    if (!facts.exists || MeansNoDevice(facts.systemError))
        return {OpenFailureKind::NoDevice,
                Tr("No such device: nothing is plugged in behind %1. Plug the adapter in, or "
                   "correct the entry in [PORTS].")
                    .arg(facts.device)};
    if (!facts.accessible)
        return {OpenFailureKind::PermissionDenied, PermissionText(facts)};
    // A device this user may open that still will not open is held: exclusively by a program
    // (EBUSY), or through a lock file. Qt reports both as a permission error.
    if (!facts.holders.isEmpty() || facts.systemError == EBUSY ||
        facts.systemText.contains(u"lock", Qt::CaseInsensitive))
        return {OpenFailureKind::Busy, BusyText(facts)};
    if (MeansPermission(facts.systemError))
        return {OpenFailureKind::PermissionDenied, PermissionText(facts)};
    const QString text = facts.systemText.isEmpty() ? Tr("unknown error") : facts.systemText;
    return {OpenFailureKind::Other, QStringLiteral("%1: %2").arg(facts.device, text)};
}

QList<PortHolder> ProcessesHolding(const QString &path, const QString &procRoot) {
    QList<PortHolder> holders;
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
        const QFileInfoList links = fds.entryInfoList(QDir::System | QDir::Files);
        const bool holds = std::any_of(links.begin(), links.end(), [&target](const QFileInfo &fd) {
            return fd.symLinkTarget() == target;
        });
        if (!holds)
            continue;
        QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
        const QString name =
            comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : pid;
        holders.append({id, name});
    }
    return holders;
}

OpenFailureFacts TakeOpenFailureFacts(const QString &device, int systemError,
                                      const QString &systemText) {
    OpenFailureFacts facts;
    facts.device = device;
    facts.systemError = systemError;
    facts.systemText = systemText;
    const QFileInfo info(device);
    facts.exists = info.exists();
    facts.group = info.group();
#ifdef Q_OS_UNIX
    facts.accessible =
        !facts.exists || ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0;
#endif
    if (facts.exists && facts.accessible)
        facts.holders = ProcessesHolding(device);
    return facts;
}
