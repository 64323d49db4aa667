#pragma once
// A serial device may refuse a line setting its UART cannot do. A real one would then run at
// other settings than the window shows, so the port cannot be opened with those settings. A
// pseudo-terminal refuses settings that mean nothing to it (it carries whole bytes whatever the
// character size) and is used as it is.

#include <QSerialPort>
#include <utility>

// What QSerialPort::handle() gives: a file descriptor on Unix.
using DeviceHandle = decltype(std::declval<const QSerialPort &>().handle());

struct LineRefusals {
    bool baud = false;
    bool dataBits = false;
    bool parity = false;
    bool stopBits = false;

    bool Any() const { return baud || dataBits || parity || stopBits; }
};

// Linux's device numbers of pseudo-terminals: BSD masters (major 2) and slaves (3), the Unix98
// multiplexer /dev/ptmx (5, 2), Unix98 masters (128-135) and slaves (136-143).
bool IsPseudoTerminalDevice(unsigned major, unsigned minor);

// Whether the open device is a pseudo-terminal; false where that cannot be told.
bool IsPseudoTerminal(DeviceHandle handle);

// Whether the refused settings keep the port from opening.
bool RefusalKeepsPortClosed(const LineRefusals &refused, bool pseudoTerminal);
