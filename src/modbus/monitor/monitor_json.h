#pragma once
// The monitor's records and census as JSON objects, one line each in JSON Lines: the
// command line prints them, a script reads them. Times in milliseconds with microsecond
// precision, from the start of listening.

#include "modbus/monitor/bus_census.h"
#include "modbus/monitor/monitor_record.h"

#include <QJsonObject>

// {"frame": {...}}: sequence, times and their uncertainty, kind, role, cause, slave, function,
// exception, the record it is paired with, reply time, gap, hex; noise gives its byte count.
// A reply's time is reply_ms with reply_uncertainty_ms where it was measured, else
// reply_at_most_ms: the bound, the only truth a reply in the read of its request allows.
QJsonObject MonitorRecordJson(const MonitorRecord &record);
// {"census": {...}}: per slave and of the master. A slave's reply_ms figures are over measured
// times only; reply_unmeasured counts the others, with the bound that holds for all of them.
QJsonObject CensusJson(const BusCensus &census, bool interrupted);

// "frame", "bad-crc", "short", "noise".
const char *FoundKindId(FoundKind kind);
