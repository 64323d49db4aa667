#include "exchange_runs.h"

#include "process_stats.h"

#include <algorithm>
#include <chrono>
#include <numeric>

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
    const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
    return sorted[index];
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
        totals.times.push_back(std::chrono::duration<double>(Clock::now() - before).count());
    }
    totals.wallSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    totals.cpuSeconds += OwnCpuSeconds() - cpu;
    totals.slaveCpuSeconds += ProcessCpuSeconds(slave) - slaveCpu;
    totals.transactions += count;
}
