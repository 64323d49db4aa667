#pragma once
// One run of modbus-rtu-cli over the engine: the port as the options name it, the command
// runner's session on one opening (reopened before a repetition if it went offline), every
// attempt printed as its transaction ends, and the exit status. The application object must
// exist.

struct CliOptions;

int RunCli(const CliOptions &options);
