#pragma once
// Which serial devices have something behind them, as the kernel tells in sysfs: a driver bound
// to the device, and for a port of the serial core (ttyS*, ttyAMA*, ...) a UART type other than
// PORT_UNKNOWN. A legacy ttyS port the BIOS announces without a UART has type 0; the kernel's
// console is no free port either. The port list and the automatic ComN order take only these.

#include "platform/ports/usb_latency.h"

#include <QList>
#include <QSerialPortInfo>
#include <QString>
#include <optional>

struct TtyKernelFacts {
    bool driverBound = false;    // class/tty/NAME/device/driver is there
    std::optional<int> uartType; // class/tty/NAME/type, serial core ports only; 0 is PORT_UNKNOWN
    bool console = false;        // the kernel writes its console there
};

bool HasRealDevice(const TtyKernelFacts &facts);

// The facts of the device at path (a link is followed to the device it leads to).
TtyKernelFacts ReadTtyKernelFacts(const QString &devicePath,
                                  const QString &sysRoot = QString::fromLatin1(SysfsRoot));

// The serial ports Qt lists, those without a real device left out.
QList<QSerialPortInfo> RealSerialPorts(const QString &sysRoot = QString::fromLatin1(SysfsRoot));
