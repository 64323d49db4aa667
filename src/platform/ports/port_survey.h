#pragma once
// Takes the facts of PortSurvey from the system: the serial devices present with their USB
// identity, their stable names under /dev/serial/by-id and their latency timers. Taken afresh
// at every call, so adapters plugged in or out since show at once.

#include "platform/ports/port_description.h"
#include "platform/ports/usb_latency.h"

#include <QList>
#include <QStringList>

inline constexpr const char *SerialByIdFolder = "/dev/serial/by-id";

// configuredPaths: the device paths named in [PORTS], to be resolved.
PortSurvey SurveyPorts(const QStringList &configuredPaths,
                       const QString &sysRoot = QString::fromLatin1(SysfsRoot),
                       const QString &byIdFolder = QString::fromLatin1(SerialByIdFolder));

// ComN as it stands now, from the settings store and the system.
PortDescription DescribeComPortNow(int comNumber);
// ComN standing for this device, as given instead of its [PORTS] entry (the command line's
// --port PATH).
PortDescription DescribeDeviceNow(int comNumber, const QString &device);
// Com1 to ComCount, with one survey.
QList<PortDescription> DescribeComPortsNow(int count);
