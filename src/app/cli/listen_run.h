#pragma once
// modbus-rtu-cli listen: the passive monitor on the port the options name, opened so it
// cannot send. One JSON line per record as it is decided, a census line at the end; Ctrl+C
// ends with the census and status 130. The application object must exist.

struct CliOptions;

int RunListen(const CliOptions &options);
