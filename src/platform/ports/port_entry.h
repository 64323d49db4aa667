#pragma once
// One value of the settings store's section [PORTS]: a device path (COM1=/dev/ttyUSB0), a serial
// device server reached over TCP (COM1=tcp://192.168.1.50:4001), or a value that names neither,
// which leaves its ComN without a device and says why.

#include <QString>
#include <cstdint>

struct PortEntry {
    enum class Kind { Absent, Device, Tcp, Malformed };

    Kind kind = Kind::Absent;
    QString device;         // Device: the path as written
    QString host;           // Tcp
    std::uint16_t port = 0; // Tcp: 1 to 65535
    QString problem;        // Malformed: what is wrong with the value, for the user
};

// The value as the store holds it; surrounding blanks do not count.
PortEntry ParsePortEntry(const QString &value);
