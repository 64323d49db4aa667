#pragma once
// The statistics line above the traffic table, for a person to read.

#include "modbus/traffic/traffic_statistics.h"

#include <QString>
#include <cstddef>

// "Attempts 20 · accepted 85.0 % · failures: no-reply 2, late-reply 1 · reply time min 40.0 /
// median 120.0 / 95 % 250.0 / max 270.0 ms · suggested Response Delay 300 ms"
QString SummaryText(const TrafficSummary &summary);

// With "Failures only": the same figures, still of every record, after how many failures the
// table shows ("All records, failures shown: 3 · Attempts 20 · accepted 85.0 % · …").
QString FilteredSummaryText(const TrafficSummary &summary, std::size_t failuresShown);
