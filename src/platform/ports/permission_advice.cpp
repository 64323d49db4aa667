/*
 * Words the advice for a user refused by a device's rights. PermissionAdvice goes through its
 * cases in order and returns at the first that fits: not serial at all, a group worth joining,
 * such a group already joined, and last a udev rule. GroupMayJoin keeps the advice to join from
 * being given for a group that would not help or is not one for serial devices.
 */
#include "platform/ports/permission_advice.h"

#include <QCoreApplication>

namespace {

QString Tr(const char *text) {
    return QCoreApplication::translate("PermissionAdvice", text);
}

constexpr unsigned GroupReadWrite = 0060;

QString ModeText(unsigned mode) {
    // Four octal digits, padded with zeros: mode 0660 is shown as 0660, not 660.
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

QString Facts(const DeviceAccess &access) {
    return Tr("Permission denied on %1 (owner \"%2\", group \"%3\", mode %4).")
        .arg(access.device, access.owner.isEmpty() ? Tr("unknown") : access.owner,
             access.group.isEmpty() ? Tr("unknown") : access.group, ModeText(access.mode));
}

bool GroupMayJoin(const DeviceAccess &access) {
    // Both group bits must be set: 0640 & 0060 gives 0040, so a group that may only read is not
    // worth joining.
    return access.serial && (access.mode & GroupReadWrite) == GroupReadWrite &&
           IsSerialDeviceGroup(access.group);
}

} // namespace

bool IsSerialDeviceGroup(const QString &group) {
    static const QStringList groups{QStringLiteral("dialout"), QStringLiteral("uucp"),
                                    QStringLiteral("plugdev")};
    return groups.contains(group);
}

QString PermissionAdvice(const DeviceAccess &access) {
    if (!access.serial)
        return Facts(access) + u' ' +
               Tr("It is not a serial device: correct the entry in [PORTS] rather than the "
                  "rights.");
    // userGroups are those this process runs with, so a user added to the group since logging in
    // is still told to log out and in.
    if (GroupMayJoin(access) && !access.userGroups.contains(access.group))
        return Tr("Permission denied on %1: the device belongs to the group \"%2\". Add yourself "
                  "to it once with \"sudo usermod -aG %2 $USER\", then log out and in again.")
            .arg(access.device, access.group);
    if (GroupMayJoin(access))
        return Facts(access) + u' ' +
               Tr("You are in the group \"%1\" already: ask the administrator what else keeps "
                  "you out (an ACL, a security module).")
                   .arg(access.group);
    const QString udev = Tr("A udev rule giving the device to the group dialout with mode 0660 "
                            "helps (see the README).");
    if ((access.mode & GroupReadWrite) != GroupReadWrite)
        return Facts(access) + u' ' + Tr("Its group may not read and write it.") + u' ' + udev;
    return Facts(access) + u' ' +
           Tr("\"%1\" is no group for serial devices: do not join it.").arg(access.group) + u' ' +
           udev;
}
