/*
 * Ties a master run's tally to its metrics file; with an empty path file_ stays null and the calls
 * return before tallying.
 */
#include "app/cli/master_metrics_file.h"

MasterMetricsFile::MasterMetricsFile(const QString &path, const QString &port) : tally_(port) {
    if (path.isEmpty())
        return;
    // Captures this, so the object must not be moved once built.
    file_ =
        std::make_unique<MetricsFile>(path, [this] { return MasterMetricsText(tally_.Metrics()); });
    file_->Start();
}

void MasterMetricsFile::Transaction(std::uint8_t slave, const QString &command, bool failed,
                                    LineOutages line) {
    if (!file_)
        return;
    tally_.AddTransaction(slave, command, failed);
    // Set before Poll, since a write that is due reads the tally at once.
    tally_.SetOutages(line.outages, line.offlineRepetitions);
    file_->Poll();
}

void MasterMetricsFile::Finish(LineOutages line) {
    if (!file_)
        return;
    tally_.SetOutages(line.outages, line.offlineRepetitions);
    file_->Finish();
}
