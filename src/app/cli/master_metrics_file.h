#pragma once
// --metrics-file of a master's run, whatever its command: the tally and the file it keeps up to
// date, behind three calls. A run without the option makes one with an empty path, and every
// call does nothing.
//
//     MasterMetricsFile metrics(options.metricsFile, options.port); // started here
//     metrics.Record(record, command);                  // each record as it is printed
//     metrics.Transaction(slave, command, failed, line); // each transaction as it ends
//     metrics.Finish(line);                             // at the end, signals included

#include "app/cli/metrics_file.h"
#include "app/cli/metrics_tally.h"

#include <memory>

// The port's own figures, which the run keeps.
struct LineOutages {
    std::size_t outages = 0;
    std::size_t offlineRepetitions = 0;
};

class MasterMetricsFile {
public:
    MasterMetricsFile(const QString &path, const QString &port);

    void Record(const TrafficRecord &record, const QString &command) {
        if (file_)
            tally_.Add(record, command);
    }
    // Writes the file when a second has passed since the last write.
    void Transaction(std::uint8_t slave, const QString &command, bool failed, LineOutages line);
    void Finish(LineOutages line);

private:
    MetricsTally tally_;
    std::unique_ptr<MetricsFile> file_;
};
