/*
 * Tells serial ports with a device behind them from empty ones: the facts are read from files
 * under sysRoot, judged, and used to filter Qt's port list. A file that cannot be read leaves its
 * fact at the default instead of failing.
 */
#include "platform/ports/serial_presence.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

QByteArray ReadSmall(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(256).trimmed() : QByteArray();
}

// A path that does not exist has an empty canonical form; its last part as given then serves as
// the name.
QString TtyName(const QString &devicePath) {
    const QString canonical = QFileInfo(devicePath).canonicalFilePath();
    return QFileInfo(canonical.isEmpty() ? devicePath : canonical).fileName();
}

} // namespace

bool HasRealDevice(const TtyKernelFacts &facts) {
    // A port without a type counts as type 1 and passes; a reported 0 fails.
    return facts.driverBound && facts.uartType.value_or(1) != 0 && !facts.console;
}

TtyKernelFacts ReadTtyKernelFacts(const QString &devicePath, const QString &sysRoot) {
    TtyKernelFacts facts;
    const QString name = TtyName(devicePath);
    if (name.isEmpty())
        return facts;
    const QString tty = QStringLiteral("%1/class/tty/%2").arg(sysRoot, name);
    facts.driverBound = QFileInfo::exists(tty + QStringLiteral("/device/driver"));
    bool number = false;
    const int type = ReadSmall(tty + QStringLiteral("/type")).toInt(&number);
    // Without this check a missing type file would convert to 0 and rule the port out.
    if (number)
        facts.uartType = type;
    const QStringList active =
        QString::fromLatin1(ReadSmall(sysRoot + QStringLiteral("/class/tty/console/active")))
            .split(u' ', Qt::SkipEmptyParts);
    facts.console = ReadSmall(tty + QStringLiteral("/console")) == "Y" || active.contains(name);
    return facts;
}

QList<QSerialPortInfo> RealSerialPorts(const QString &sysRoot) {
    QList<QSerialPortInfo> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        if (HasRealDevice(ReadTtyKernelFacts(info.systemLocation(), sysRoot)))
            ports << info;
    return ports;
}
