/*
 * Turns a COM number into a device path. DeviceForComNumber reads the number's [PORTS] value, has
 * it parsed and returns the named device, the n-th of the sorted devices present, or an empty
 * path; on Windows it builds the name from the number alone. A StoreError becomes a PortOpenError
 * on the way to an opening, while OriginOfComNumber absorbs it. The device list is taken anew for
 * each lookup, so an automatic number can move when an adapter is plugged in or out.
 */
#include "platform/ports/port_names.h"

#include "platform/ports/port_entry.h"
#include "platform/ports/port_open_error.h"
#include "platform/ports/serial_presence.h"
#include "platform/store/registry_store.h"
#include "platform/store/store_error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

namespace {

const QString PortsSection = QStringLiteral("PORTS");

// A run of digits or a run of anything else, from position i on.
QStringView RunAt(const QString &text, qsizetype i) {
    // Position i must lie inside the text, as its character is read unchecked. The view points
    // into text and must not outlive it.
    const bool digits = text[i].isDigit();
    qsizetype end = i;
    while (end < text.size() && text[end].isDigit() == digits)
        ++end;
    return QStringView(text).mid(i, end - i);
}

int CompareDigitRuns(QStringView a, QStringView b) {
    // Leading zeros go, but the last digit stays, so 000 becomes 0. After that the longer run is
    // the larger number: 007 against 10 is one digit against two. No run is converted to an
    // integer, so none can overflow.
    while (a.size() > 1 && a.front() == u'0')
        a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0')
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

bool IsAdapter(const QString &device) {
    const QString name = QFileInfo(device).fileName();
    return name.startsWith(u"ttyUSB") || name.startsWith(u"ttyACM");
}

#ifndef Q_OS_WIN
QStringList PresentDevices() {
    QStringList devices;
    for (const QSerialPortInfo &info : RealSerialPorts())
        devices << info.systemLocation();
    return devices;
}
#endif

} // namespace

bool NaturalLess(const QString &a, const QString &b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const QStringView runA = RunAt(a, i);
        const QStringView runB = RunAt(b, j);
        const bool bothDigits = runA.front().isDigit() && runB.front().isDigit();
        const int order = bothDigits ? CompareDigitRuns(runA, runB) : runA.compare(runB);
        if (order != 0)
            return order < 0;
        i += runA.size();
        j += runB.size();
    }
    // One name is used up, and the one with nothing left comes first: ttyS before ttyS1. Names
    // that tie give false both ways, as the sort requires.
    return a.size() - i < b.size() - j;
}

// With ttyS0, ttyUSB10 and ttyUSB2 present, COM1 is ttyUSB2, COM2 is ttyUSB10 and COM3 is ttyS0.
QStringList OrderSerialDevices(QStringList devices) {
    std::stable_sort(devices.begin(), devices.end(), [](const QString &a, const QString &b) {
        if (IsAdapter(a) != IsAdapter(b))
            return IsAdapter(a);
        return NaturalLess(QFileInfo(a).fileName(), QFileInfo(b).fileName());
    });
    return devices;
}

QString ChooseDevice(int comNumber, const QString &configured, const QStringList &present) {
    // A configured device wins whether or not it is present, so an unplugged one is not replaced
    // by its neighbour.
    if (!configured.isEmpty())
        return configured;
    const QStringList ordered = OrderSerialDevices(present);
    if (comNumber < 1 || comNumber > ordered.size())
        return {};
    return ordered[comNumber - 1];
}

// Only read: looking a port up never creates or changes the settings file. A file that cannot
// be read raises StoreError rather than passing for one without [PORTS], whose automatic order
// would open some other device.
QString ConfiguredPortValue(int comNumber) {
    RegistryStore store(RegistryStore::Access::ReadOnly);
    return store.ReadText(PortsSection, QStringLiteral("COM%1").arg(comNumber)).trimmed();
}

QString PortValueForOpening(int comNumber) {
    try {
        return ConfiguredPortValue(comNumber);
    } catch (const StoreError &error) {
        const QString what = QString::fromLocal8Bit(error.what());
        throw PortOpenError(QStringLiteral("COM%1: %2").arg(comNumber).arg(what),
                            QCoreApplication::translate(
                                "PortNames", "%1. COM%2 stays closed rather than open another "
                                             "device: make the settings file readable again.")
                                .arg(what)
                                .arg(comNumber));
    }
}

PortOpenError NoSuchComPort(int comNumber) {
    OpenFailureFacts nothing;
    nothing.device = QStringLiteral("COM%1").arg(comNumber);
    nothing.exists = false;
    return PortOpenError(QStringLiteral("COM%1: no such port").arg(comNumber),
                         DiagnoseOpenFailure(nothing).text);
}

DeviceOrigin OriginOfComNumber(int comNumber) {
    try {
        // The value is not parsed here: a TCP address or a malformed value counts as an entry too.
        return ConfiguredPortValue(comNumber).isEmpty() ? DeviceOrigin::Automatic
                                                        : DeviceOrigin::PortsEntry;
    } catch (const StoreError &) {
        return DeviceOrigin::PortsEntry;
    }
}

// A TCP server is no device, and a value that cannot be understood must not silently stand
// for some other device: both leave ComN without one.
QString DeviceForComNumber(int comNumber) {
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(comNumber);
#else
    const PortEntry entry = ParsePortEntry(PortValueForOpening(comNumber));
    switch (entry.kind) {
    case PortEntry::Kind::Device:
        return entry.device;
    case PortEntry::Kind::Absent:
        return ChooseDevice(comNumber, {}, PresentDevices());
    case PortEntry::Kind::Tcp:
    case PortEntry::Kind::Malformed:
        break;
    }
    // QtComPort::OpenDevice answers the empty path with NoSuchComPort.
    return {};
#endif
}
