/*
 * Collects a master run's records and transactions in one series per slave and command, both found
 * through At. Metrics turns them into the figures to publish without changing the tally, so it can
 * be called repeatedly while the run goes on.
 */
#include "app/cli/metrics_tally.h"

void MetricsTally::Add(const TrafficRecord &record, const QString &command) {
    Series &series = At(record.slave, command);
    TrafficSummary &counts = series.counts;
    // Unsolicited bytes answer no request, so they are no attempt, though they still count under
    // their cause below.
    if (record.cause != TrafficCause::Unsolicited)
        ++counts.attempts;
    if (record.cause == TrafficCause::Ok)
        ++counts.accepted;
    ++counts.byCause[static_cast<std::size_t>(record.cause)];
    if (!record.replyTime)
        return;
    // The histogram serves the quantiles; the exact sum is kept beside it, over the same replies.
    series.replyTimes.Add(MonitorMicros(record.replyTime->count()));
    series.replySeconds += static_cast<double>(record.replyTime->count()) / 1e6;
}

void MetricsTally::AddTransaction(std::uint8_t slave, const QString &command, bool failed) {
    Series &series = At(slave, command);
    ++series.transactions;
    series.failedTransactions += failed ? 1 : 0;
}

namespace {

TrafficMicros Micros(MonitorMicros time) {
    return TrafficMicros(static_cast<TrafficMicros::rep>(time.count()));
}

// Without replies the result is empty, which the text shows as NaN quantiles.
std::optional<ReplyTimeFigures> FiguresOf(const TimeHistogram &times) {
    const std::optional<TimeFigures> figures = times.Figures();
    if (!figures)
        return std::nullopt;
    // Asked for separately and used twice: as a figure and as the basis of the suggested delay.
    const TrafficMicros p99 = Micros(times.Percentile(99));
    return ReplyTimeFigures{figures->count,
                            Micros(figures->min),
                            Micros(figures->median),
                            Micros(figures->p95),
                            p99,
                            Micros(figures->max),
                            SuggestedResponseDelay(p99)};
}

} // namespace

MasterMetrics MetricsTally::Metrics() const {
    MasterMetrics metrics{port_, {}, outages_, offlineRepetitions_};
    for (const auto &[key, series] : series_) {
        // A copy, so that the reply times filled in next stay out of the running counts.
        TrafficSummary summary = series.counts;
        summary.replyTimes = FiguresOf(series.replyTimes);
        metrics.series.push_back({key.first, key.second, summary, series.transactions,
                                  series.failedTransactions, series.replySeconds});
    }
    return metrics;
}
