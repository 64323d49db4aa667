#pragma once
// A master's run counted for its metrics file, by slave and command: the attempts as they are
// printed, the transactions as they end, and the port's outages. Pure; the same rules as the
// summary's statistics (TrafficTally), but in bounded memory and time: a service polls for
// months and its file is written every second, so the reply times go into a histogram (exact
// up to its first thousands of times, then within 1/128 of each) rather than a growing list
// sorted for every write.

#include "app/cli/metrics_exposition.h"
#include "modbus/monitor/time_histogram.h"
#include "modbus/traffic/traffic_record.h"
#include "modbus/traffic/traffic_statistics.h"

#include <QString>
#include <cstdint>
#include <map>
#include <utility>

class MetricsTally {
public:
    explicit MetricsTally(QString port) : port_(std::move(port)) {}

    // One record of the run: an attempt of `command`, or bytes nobody asked for.
    void Add(const TrafficRecord &record, const QString &command);
    void AddTransaction(std::uint8_t slave, const QString &command, bool failed);
    void SetOutages(std::size_t outages, std::size_t offlineRepetitions) {
        outages_ = outages;
        offlineRepetitions_ = offlineRepetitions;
    }

    MasterMetrics Metrics() const;

private:
    struct Series {
        TrafficSummary counts; // without its reply times
        TimeHistogram replyTimes;
        std::size_t transactions = 0;
        std::size_t failedTransactions = 0;
        double replySeconds = 0;
    };
    Series &At(std::uint8_t slave, const QString &command) { return series_[{slave, command}]; }

    QString port_;
    std::map<std::pair<std::uint8_t, QString>, Series> series_;
    std::size_t outages_ = 0;
    std::size_t offlineRepetitions_ = 0;
};
