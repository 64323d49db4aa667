#pragma once
// The latency timer of an FTDI-style USB serial adapter, as its driver shows it in sysfs
// (/sys/class/tty/ttyUSB0/device/latency_timer). Read only: lowering it is a udev rule's job.

#include <QString>
#include <optional>

inline constexpr const char *SysfsRoot = "/sys";

// The timer in ms for the device at path (a by-id link or any other link is followed); none
// when the device's driver has no such timer.
std::optional<int> ReadLatencyTimer(const QString &devicePath,
                                    const QString &sysRoot = QString::fromLatin1(SysfsRoot));
