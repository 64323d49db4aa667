/*
 * Finds the tty name behind a device path and reads that device's latency timer from sysfs, giving
 * no value when any step fails.
 */
#include "platform/ports/usb_latency.h"

#include <QFile>
#include <QFileInfo>

std::optional<int> ReadLatencyTimer(const QString &devicePath, const QString &sysRoot) {
    const QString canonical = QFileInfo(devicePath).canonicalFilePath();
    const QString name = QFileInfo(canonical.isEmpty() ? devicePath : canonical).fileName();
    if (name.isEmpty())
        return std::nullopt;
    // class/tty/NAME/device leads, through links, to the usb-serial port that owns the timer.
    QFile file(QStringLiteral("%1/class/tty/%2/device/latency_timer").arg(sysRoot, name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool number = false;
    const int ms = file.read(32).trimmed().toInt(&number);
    // 0 is a valid timer value; text that is no number and negative numbers count as no timer.
    if (!number || ms < 0)
        return std::nullopt;
    return ms;
}
