#pragma once
// Which device stands for COM port n. On Windows ComN is "COMN". Elsewhere it is the device
// named in the settings store's section [PORTS], value "COMN" (COM1=/dev/ttyUSB0), when one is
// given; otherwise the n-th serial device present, USB and ACM adapters first.

#include "platform/ports/open_failure.h"

#include <QString>
#include <QStringList>

// The device for COM port comNumber (1 is COM1); empty when there is none, and when the [PORTS]
// entry names a TCP server or is not usable. PortOpenError when the settings file is there but
// cannot be read.
QString DeviceForComNumber(int comNumber);

// The [PORTS] value "COMN" as the settings store holds it, trimmed; empty when there is none
// (no file, no such entry). StoreError when the file is there but cannot be read. The file is
// never created or changed.
QString ConfiguredPortValue(int comNumber);

// ConfiguredPortValue for an opening: a settings file that cannot be read keeps ComN closed with
// PortOpenError, which says why.
QString PortValueForOpening(int comNumber);

class PortOpenError;
// ComN stands for no device: the failure to open it, with its cause in the user's words.
PortOpenError NoSuchComPort(int comNumber);

// Whether ComN's device is the one its [PORTS] entry names or one the automatic order chose;
// an entry that cannot be read counts as one.
DeviceOrigin OriginOfComNumber(int comNumber);

// The same choice from given facts: the [PORTS] value (empty when absent) and the devices
// present, as paths.
QString ChooseDevice(int comNumber, const QString &configured, const QStringList &present);

// USB and ACM adapters (ttyUSB*, ttyACM*) first, then the rest; each group in natural order,
// so ttyUSB2 comes before ttyUSB10.
QStringList OrderSerialDevices(QStringList devices);

// Compares runs of digits by their value and everything else character by character.
bool NaturalLess(const QString &a, const QString &b);
