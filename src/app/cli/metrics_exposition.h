#pragma once
// A run's figures as Prometheus' text exposition format, for node exporter's textfile
// collector: pure functions of the figures, the same figures the summary reports. Counters end
// in _total, times are in seconds; every series carries the port, a master's also the slave and
// the command, and a listening's the slave it heard. Causes that did not occur are written with
// 0, so that a rate over them exists before the first failure. No time stamps: the collector
// refuses them.

#include "modbus/monitor/bus_census.h"
#include "modbus/traffic/traffic_statistics.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

// One slave and command of a master's run.
struct MetricsSeries {
    std::uint8_t slave = 0;
    QString command; // "read", "write", ...
    // Attempts, accepted, failures by cause, the reply times' quantiles and suggested delay.
    TrafficSummary summary;
    std::size_t transactions = 0;
    std::size_t failedTransactions = 0;
    double replySeconds = 0; // the sum of the reply times the summary's quantiles are of
};

struct MasterMetrics {
    QString port;
    std::vector<MetricsSeries> series;
    std::size_t outages = 0;            // times the port went offline
    std::size_t offlineRepetitions = 0; // repetitions that found it offline
};

struct ListenMetrics {
    QString port;
    const BusCensus *census = nullptr;
    // By slave, the sum of the measured reply times the census's figures are of.
    std::map<std::uint8_t, double> replySeconds;
};

QByteArray MasterMetricsText(const MasterMetrics &metrics);
QByteArray ListenMetricsText(const ListenMetrics &metrics);

// A label's value as the format quotes it: backslash, double quote and line feed escaped.
QString MetricsLabelValue(const QString &value);
