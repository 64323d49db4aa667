#pragma once
// Which device the tester takes for ComN, written as a technician would: a [PORTS] section in the
// settings file of the current XDG_CONFIG_HOME, which must be a private one. Never the user's.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

using ComMapping = QList<QPair<int, QString>>; // COM number, device path

// "[PORTS]\nCOM1=...\n", one line per mapping in the given order.
QByteArray PortsSection(const ComMapping &mapping);

// Writes the settings file anew: the [PORTS] section, then whatever else is given.
bool MapComPorts(const ComMapping &mapping, const QByteArray &rest = {});

// Points XDG_CONFIG_HOME at configHome and maps Com1 to the device there.
bool MapCom1(const QString &configHome, const QString &device);
