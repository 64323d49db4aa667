/*
 * Writes a settings file that maps COM numbers to devices, replacing the old content; a pair of 1
 * and /dev/pts/3 becomes COM1=/dev/pts/3.
 */
#include "port_map.h"

#include "platform/store/registry_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QByteArray PortsSection(const ComMapping &mapping) {
    QString text = QStringLiteral("[PORTS]\n");
    for (const auto &[com, device] : mapping)
        text += QStringLiteral("COM%1=%2\n").arg(com).arg(device);
    return text.toLocal8Bit();
}

bool MapComPorts(const ComMapping &mapping, const QByteArray &rest) {
    const QString ini =
        RegistryStore::IniPathFor(QString::fromLatin1(RegistryStore::DefaultKeyName));
    QFile file(ini);
    const QByteArray text = PortsSection(mapping) + rest;
    // The folder must exist before the file can be opened, and a short write counts as failure.
    return QDir().mkpath(QFileInfo(ini).absolutePath()) &&
           file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

bool MapCom1(const QString &configHome, const QString &device) {
    // Set first, since the settings path depends on it; the change lasts for the whole process.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
    return MapComPorts({{1, device}});
}
