#pragma once
// modbus-rtu-cli listen --find-settings: the port opened so it cannot send, listened to under
// each candidate baud rate and parity in turn, one JSON line per candidate with what it heard,
// then the setting found. Status 0 found, 1 none. The application object must exist.

struct CliOptions;

int RunFindSettings(const CliOptions &options);
