#pragma once
// Runs of read transactions by one master against one slave, with what they cost: wall time,
// the CPU time of this process, and the CPU time of the slave's process.

#include <functional>
#include <sys/types.h>
#include <vector>

// One transaction; false when it failed.
using Transaction = std::function<bool()>;

struct RunTotals {
    int transactions = 0;
    int failures = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;      // this process
    double slaveCpuSeconds = 0; // the slave's process
    std::vector<double> times;  // seconds, one per transaction

    double PerSecond() const { return transactions / wallSeconds; }
    double CpuMicroseconds() const { return 1e6 * cpuSeconds / transactions; }
    double SlaveCpuMicroseconds() const { return 1e6 * slaveCpuSeconds / transactions; }
    double MeanSeconds() const;
    double Percentile(double p) const;
};

// count transactions back to back, added to the totals.
void RunTransactions(const Transaction &transaction, int count, pid_t slave, RunTotals &totals);
