#pragma once
// The monitor's framing checked end to end against the player's log: `modbus-slave-sim --play`
// plays a polled conversation with its faults at 19200 baud in bursts of 1, 32, 62 and 64
// bytes, each up to 16 ms late, onto a pseudo-terminal; `modbus-rtu-cli listen`, told only its
// default 16 ms latency (which the jitter exceeds), hears it. Every frame played, its CRC valid
// or not, must be framed as played, and the census's counts must be those of the log.

#include <QString>

void MeasureFraming(const QString &player, const QString &cli, int transactions);
