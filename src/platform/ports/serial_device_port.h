#pragma once
// The serial component behind a COMn that names a device: QSerialPort's on Unix, our own over
// the Win32 communications API on Windows (see win_com_port.h for why).

#ifdef _WIN32
#include "platform/ports/win_com_port.h"
using SerialDevicePort = WinComPort;
#else
#include "platform/ports/qt_com_port.h"
using SerialDevicePort = QtComPort;
#endif
