#pragma once
// modbus-rtu-cli listen: the passive monitor on the port the options name, opened so it
// cannot send. One JSON line per record as it is decided, a census line at the end; Ctrl+C,
// SIGTERM and SIGHUP end with the census and 128 plus the signal's number. Every write is
// checked, the capture's included: one that fails ends the run with status 4. The capture is
// flushed frame by frame, so whatever ends the run it is whole up to its last frame. The
// application object must exist.

#include "platform/ports/open_failure.h"

#include <QString>

struct CliOptions;

int RunListen(const CliOptions &options);

// The device the options name, and where its path came from: given, or ComN through [PORTS]
// or the automatic order. PortError where there is none, PortOpenError (with the reason) where
// the settings file that maps ComN cannot be read.
struct ListenDevice {
    QString path;
    DeviceOrigin origin = DeviceOrigin::Given;
};
ListenDevice ListenDeviceOf(const CliOptions &options);
