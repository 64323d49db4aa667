#pragma once
// The statistics line above the traffic table, for a person to read.

#include "modbus/traffic/traffic_statistics.h"

#include <QString>

// "Attempts 20 · accepted 85.0 % · failures: no-reply 2, late-reply 1 · reply time min 40.0 /
// median 120.0 / 95 % 250.0 / max 270.0 ms · suggested Response Delay 300 ms"
QString SummaryText(const TrafficSummary &summary);
