/*
 * Times transactions and sums up the results. RunPairedRounds lets two masters take turns on one
 * slave, RunOne opens and closes the line around each run, and RunTransactions fills that run's
 * totals. The medians are then drawn from the per-run totals, which stay separate until All pools
 * them.
 */
#include "exchange_runs.h"

#include "process_stats.h"

#include <algorithm>
#include <chrono>
#include <numeric>

namespace {

double MedianOf(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // An even count averages the two middle values: 1, 2, 4, 9 gives 3.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool RunOne(const MasterUnderTest &master, pid_t slave, int count, std::vector<RunTotals> &runs) {
    if (!master.open())
        return false;
    // The entry is added only after a successful open, so a failed open leaves no empty run to
    // distort the medians.
    runs.emplace_back();
    RunTransactions(master.transaction, count, slave, runs.back());
    master.close();
    return true;
}

} // namespace

double RunTotals::MeanSeconds() const {
    if (times.empty())
        return 0;
    return std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
}

double RunTotals::Percentile(double p) const {
    if (times.empty())
        return 0;
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    // p is a fraction from 0 to 1, and the index is cut down, not rounded: with 100 times, 0.99
    // gives 98.01 and so sorted[98].
    const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
    return sorted[index];
}

double PairedRounds::Median(double (RunTotals::*figure)() const, bool ofOurs) const {
    std::vector<double> values;
    for (const RunTotals &run : ofOurs ? ours : theirs)
        values.push_back((run.*figure)());
    return MedianOf(values);
}

double PairedRounds::MedianRatio(double (RunTotals::*figure)() const) const {
    std::vector<double> ratios;
    // Dividing within each round keeps a slow round's effect on both sides. Ours 2, 4, 9 over
    // theirs 1, 4, 3 gives 2, 1, 3 and a median of 2, where dividing the medians would give 1.33.
    // A run without a partner is left out.
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        ratios.push_back((ours[i].*figure)() / (theirs[i].*figure)());
    return MedianOf(ratios);
}

RunTotals PairedRounds::All(bool ofOurs) const {
    RunTotals all;
    for (const RunTotals &run : ofOurs ? ours : theirs) {
        all.transactions += run.transactions;
        all.failures += run.failures;
        all.wallSeconds += run.wallSeconds;
        all.cpuSeconds += run.cpuSeconds;
        all.slaveCpuSeconds += run.slaveCpuSeconds;
        all.times.insert(all.times.end(), run.times.begin(), run.times.end());
    }
    return all;
}

void RunTransactions(const Transaction &transaction, int count, pid_t slave, RunTotals &totals) {
    using Clock = std::chrono::steady_clock;
    const double cpu = OwnCpuSeconds();
    const double slaveCpu = ProcessCpuSeconds(slave);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const auto before = Clock::now();
        if (!transaction())
            ++totals.failures;
        // Failed transactions are timed too, so times keeps one entry per transaction.
        totals.times.push_back(std::chrono::duration<double>(Clock::now() - before).count());
    }
    totals.wallSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    totals.cpuSeconds += OwnCpuSeconds() - cpu;
    totals.slaveCpuSeconds += ProcessCpuSeconds(slave) - slaveCpu;
    totals.transactions += count;
}

bool RunPairedRounds(const MasterUnderTest &ours, const MasterUnderTest &theirs, pid_t slave,
                     int rounds, int perRound, PairedRounds &result) {
    for (int round = 0; round < rounds; ++round) {
        // Even rounds start with ours, odd rounds with theirs.
        const bool oursFirst = round % 2 == 0;
        const MasterUnderTest &first = oursFirst ? ours : theirs;
        const MasterUnderTest &second = oursFirst ? theirs : ours;
        if (!RunOne(first, slave, perRound, oursFirst ? result.ours : result.theirs) ||
            !RunOne(second, slave, perRound, oursFirst ? result.theirs : result.ours))
            return false;
    }
    return true;
}
