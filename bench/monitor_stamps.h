#pragma once
// The monitor's frame time stamps against the wire: the simulated slave plays a conversation at
// 115200 baud in 64-byte bursts onto a pseudo-terminal and logs when each frame's last stop bit
// passed the wire it plays; the monitor here listens through the production port, wired as
// `modbus-rtu-cli listen` wires it, and its records' start and end are set against those times.

#include <QString>

// Prints the rows: the errors, the uncertainty the monitor states for the same frames, and the
// share of frames whose error lies within it; once with the settings `listen` uses (the burst
// size unknown), once with the same reads fed to a monitor told the adapter's 64-byte packets.
// With jitter, each burst comes up to that much later, beyond the 16 ms latency `listen`
// assumes. Stamps that go back (a frame starting before the one before it ended, so a reply
// before its request) are counted too.
void MeasureTimeStamps(const QString &player, int jitterMs);
