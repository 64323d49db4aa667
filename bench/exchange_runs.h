#pragma once
// Runs of read transactions by a master against the slave, with what they cost: wall time,
// the CPU time of this process and the CPU time of the slave's process. Two masters are
// compared in paired rounds: each round runs both back to back, the order alternating, so a
// change in the machine's load meets both alike, and each figure is taken as the median over
// the rounds (the build machine is shared, and a median shrugs off a round that met a stall).

#include <functional>
#include <sys/types.h>
#include <vector>

// One transaction; false when it failed.
using Transaction = std::function<bool()>;

// A master as the rounds drive it: its line is opened before and closed after each run.
struct MasterUnderTest {
    std::function<bool()> open;
    Transaction transaction;
    std::function<void()> close;
};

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

struct PairedRounds {
    std::vector<RunTotals> ours;
    std::vector<RunTotals> theirs;

    // The median over the rounds of a figure of one run, or of the ratio ours / theirs.
    double Median(double (RunTotals::*figure)() const, bool ofOurs) const;
    double MedianRatio(double (RunTotals::*figure)() const) const;
    // Every transaction of every round of one master.
    RunTotals All(bool ofOurs) const;
};

// count transactions back to back, added to the totals.
void RunTransactions(const Transaction &transaction, int count, pid_t slave, RunTotals &totals);
// rounds paired rounds of perRound transactions each; false when a master could not open.
bool RunPairedRounds(const MasterUnderTest &ours, const MasterUnderTest &theirs, pid_t slave,
                     int rounds, int perRound, PairedRounds &result);
