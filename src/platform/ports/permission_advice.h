#pragma once
// What to tell a user who may not open a device: join a group only where that is safe and
// helps (a serial device its group may read and write, the group one for serial devices);
// otherwise the device's owner, group and mode, and what would help instead.

#include <QString>
#include <QStringList>

struct DeviceAccess {
    QString device;
    bool serial = true; // a character device of a tty driver
    QString owner;
    QString group;
    unsigned mode = 0;      // permission bits, as stat gives them (0660)
    QStringList userGroups; // the groups this process runs with
};

// The groups distributions give serial devices to; joining one of them grants serial ports and
// nothing else (not tty, which writes to every terminal, nor root, disk or shadow).
bool IsSerialDeviceGroup(const QString &group);

// The warning's second line for a refusal by the device's rights.
QString PermissionAdvice(const DeviceAccess &access);
