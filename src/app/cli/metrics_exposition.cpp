/*
 * Turns a run's figures into metrics text and keeps nothing between calls. MasterMetricsText and
 * ListenMetricsText each fill a local Exposition, family by family, through the helpers above
 * them, and return its text as UTF-8. A helper writes a family's head once and then loops over the
 * series or slaves, because the format wants the samples of one family together. Small functions
 * passed as pointers pick the figure, so one loop serves many counters.
 */
#include "app/cli/metrics_exposition.h"

#include "modbus/traffic/traffic_cause.h"

#include <cmath>
#include <utility>

namespace {

using Labels = std::vector<std::pair<const char *, QString>>;

// Seconds to the microsecond, without a trailing run of zeros.
QString Seconds(double seconds) {
    // Spelled out because Qt writes nan in lower case, while the format's own spelling is NaN.
    if (std::isnan(seconds))
        return QStringLiteral("NaN");
    // Twelve significant digits keep the microseconds of sums below a million seconds:
    // 123456.789012 comes out whole. Below 0.0001 the 'g' form turns to an exponent, so 50
    // microseconds give 5e-05, which the format accepts.
    return QString::number(seconds, 'g', 12);
}

QString Seconds(std::chrono::microseconds time) {
    return Seconds(static_cast<double>(time.count()) / 1e6);
}

QString Count(std::size_t count) {
    // std::size_t is a different type from platform to platform; the cast settles which overload
    // of number() is taken.
    return QString::number(static_cast<qulonglong>(count));
}

// The text of one family after another; a family's samples follow its HELP and TYPE lines.
class Exposition {
public:
    // Call it once per name, before the family's samples. The arguments are filled in in one pass,
    // so a percent sign in the help text is not taken for a place marker. The help is written as
    // it stands and must hold no backslash or line feed.
    void Family(const char *name, const char *type, const char *help) {
        text_ += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n")
                     .arg(QLatin1String(name), QLatin1String(help), QLatin1String(type));
    }
    // Writes one line, such as modbus_rtu_port_outages_total{port="COM3"} 0, and leaves the braces
    // out when there are no labels. Label values are escaped here, so callers pass them raw; names
    // are not escaped.
    void Sample(const char *name, const Labels &labels, const QString &value) {
        text_ += QLatin1String(name);
        if (!labels.empty()) {
            text_ += u'{';
            bool first = true;
            for (const auto &[label, labelValue] : labels) {
                if (!first)
                    text_ += u',';
                first = false;
                // Both arguments go into one arg() call: chained calls would replace a %2 inside a
                // label's value.
                text_ += QStringLiteral("%1=\"%2\"")
                             .arg(QLatin1String(label), MetricsLabelValue(labelValue));
            }
            text_ += u'}';
        }
        text_ += u' ' + value + u'\n';
    }
    QByteArray Text() const { return text_.toUtf8(); }

private:
    QString text_;
};

// Takes the labels by value and extends the copy, so a caller can reuse its own set for the next
// quantile or cause.
Labels With(Labels labels, const char *label, const QString &value) {
    labels.emplace_back(label, value);
    return labels;
}

// A summary: its quantiles (NaN without observations, as client libraries write them), the
// sum and the count.
struct Quantile {
    // Not owned; the callers pass string literals.
    const char *name;
    double seconds;
};

// Quantile samples carry the bare name and a quantile label, the other two the suffixes _sum and
// _count with the plain labels. Three quantiles thus make five lines. The caller writes the
// family's head first, since one head serves the summaries of several series.
void Summary(Exposition &out, const char *name, const Labels &labels,
             const std::vector<Quantile> &quantiles, double sum, std::size_t count) {
    for (const Quantile &quantile : quantiles)
        out.Sample(name, With(labels, "quantile", QLatin1String(quantile.name)),
                   Seconds(quantile.seconds));
    const QByteArray base(name);
    // The joined name is a temporary that lives until the call ends, which is enough because
    // Sample copies it into the text.
    out.Sample((base + "_sum").constData(), labels, Seconds(sum));
    out.Sample((base + "_count").constData(), labels, Count(count));
}

// Gives a number rather than text, so that a quantile can also be NaN, which a duration cannot
// hold.
double SecondsOf(std::chrono::microseconds time) {
    return static_cast<double>(time.count()) / 1e6;
}

// The slave number is widened to an integer by number(), so slave 17 gives "17" and not a
// character.
Labels SeriesLabels(const QString &port, const MetricsSeries &series) {
    return {{"port", port}, {"slave", QString::number(series.slave)}, {"command", series.command}};
}

using SeriesCount = std::size_t (*)(const MetricsSeries &);

// One sample per series, with the figure chosen by count. That is a plain function pointer, so a
// lambda passed here cannot capture anything.
void SeriesCounter(Exposition &out, const MasterMetrics &metrics, const char *name,
                   const char *help, SeriesCount count) {
    out.Family(name, "counter", help);
    for (const MetricsSeries &series : metrics.series)
        out.Sample(name, SeriesLabels(metrics.port, series), Count(count(series)));
}

// Goes through the causes by number, so their values must run from 0 to TrafficCauseCount - 1
// without gaps. Causes that IsFailure rejects get no sample; the others are written even at 0.
void Failures(Exposition &out, const MasterMetrics &metrics) {
    const char *name = "modbus_rtu_failures_total";
    out.Family(name, "counter", "Attempts that failed (and unsolicited bytes), by cause.");
    for (const MetricsSeries &series : metrics.series)
        for (int i = 0; i < TrafficCauseCount; ++i) {
            const auto cause = static_cast<TrafficCause>(i);
            if (!IsFailure(cause))
                continue;
            const std::string_view id = CauseId(cause);
            // The id is a string_view, which need not end in a null character, so its length is
            // passed along.
            out.Sample(name,
                       With(SeriesLabels(metrics.port, series), "cause",
                            QString::fromLatin1(id.data(), static_cast<qsizetype>(id.size()))),
                       Count(series.summary.Count(cause)));
        }
}

// Three families from the same figures. A series without replies still appears in the summary,
// with NaN quantiles, sum 0 and count 0, but is left out of the two gauges, where a 0 would read
// as a measured time.
void MasterReplyTimes(Exposition &out, const MasterMetrics &metrics) {
    const char *name = "modbus_rtu_reply_time_seconds";
    out.Family(name, "summary",
               "Reply time from the request's end, by nearest rank (past 4096 replies within "
               "1/128).");
    for (const MetricsSeries &series : metrics.series) {
        const auto &times = series.summary.replyTimes;
        const std::vector<Quantile> quantiles =
            times ? std::vector<Quantile>{{"0.5", SecondsOf(times->median)},
                                          {"0.95", SecondsOf(times->p95)},
                                          {"0.99", SecondsOf(times->p99)}}
                  : std::vector<Quantile>{{"0.5", NAN}, {"0.95", NAN}, {"0.99", NAN}};
        // Replies after 4 ms and 6 ms give sum 0.01 and count 2, from which a reader gets the mean
        // of 5 ms.
        Summary(out, name, SeriesLabels(metrics.port, series), quantiles,
                times ? series.replySeconds : 0.0, times ? times->count : 0);
    }
    const char *max = "modbus_rtu_reply_time_max_seconds";
    out.Family(max, "gauge", "The longest reply time of the run.");
    for (const MetricsSeries &series : metrics.series)
        if (const auto &times = series.summary.replyTimes)
            out.Sample(max, SeriesLabels(metrics.port, series), Seconds(times->max));
    const char *suggested = "modbus_rtu_suggested_response_delay_seconds";
    out.Family(suggested, "gauge",
               "The Response Delay that would catch the 99th percentile reply with a margin.");
    for (const MetricsSeries &series : metrics.series)
        if (const auto &times = series.summary.replyTimes)
            out.Sample(suggested, SeriesLabels(metrics.port, series),
                       Seconds(std::chrono::microseconds(times->suggestedDelay)));
}

// For figures that belong to the line as a whole and not to one slave, hence the port as the sole
// label.
void LineCounter(Exposition &out, const QString &port, const char *name, const char *help,
                 std::size_t count) {
    out.Family(name, "counter", help);
    out.Sample(name, {{"port", port}}, Count(count));
}

using SlaveCount = std::size_t (*)(const SlaveCensus &);

// One sample per slave in the census. With no slave there yet, the family's head is written
// without samples.
void CensusCounter(Exposition &out, const ListenMetrics &metrics, const char *name,
                   const char *help, SlaveCount count) {
    out.Family(name, "counter", help);
    for (const auto &[address, slave] : metrics.census->Slaves())
        out.Sample(name, {{"port", metrics.port}, {"slave", QString::number(address)}},
                   Count(count(slave)));
}

// Samples exist for the codes in a slave's map, unlike the failure causes of a master's run, which
// are written at 0 too.
void CensusExceptions(Exposition &out, const ListenMetrics &metrics) {
    const char *name = "modbus_rtu_bus_exceptions_total";
    out.Family(name, "counter", "Exception replies heard, by exception code.");
    for (const auto &[address, slave] : metrics.census->Slaves())
        for (const auto &[code, count] : slave.exceptions)
            out.Sample(name,
                       {{"port", metrics.port},
                        {"slave", QString::number(address)},
                        {"code", QString::number(code)}},
                       Count(count));
}

void CensusReplyTimes(Exposition &out, const ListenMetrics &metrics) {
    const char *name = "modbus_rtu_bus_reply_time_seconds";
    out.Family(name, "summary",
               "Measured reply time from the request's end to the reply's start, by nearest "
               "rank.");
    for (const auto &[address, slave] : metrics.census->Slaves()) {
        const auto figures = slave.replyTimes.Figures();
        const std::vector<Quantile> quantiles =
            figures ? std::vector<Quantile>{{"0.5", SecondsOf(figures->median)},
                                            {"0.95", SecondsOf(figures->p95)}}
                    : std::vector<Quantile>{{"0.5", NAN}, {"0.95", NAN}};
        // Looked up with find because the map is const and may lack a slave without measured
        // replies; its sum is then 0. The sum comes from the run and the count from the census, so
        // both must cover the same replies or the mean drawn from them is wrong.
        const auto sum = metrics.replySeconds.find(address);
        Summary(out, name, {{"port", metrics.port}, {"slave", QString::number(address)}}, quantiles,
                sum != metrics.replySeconds.end() ? sum->second : 0.0,
                figures ? figures->count : 0);
    }
}

} // namespace

// Works in one pass over the original characters, so a backslash added as an escape is not escaped
// again: a"b becomes a\"b, and a\b becomes a\\b.
QString MetricsLabelValue(const QString &value) {
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'"')
            escaped += QStringLiteral("\\\"");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else
            escaped += c;
    }
    return escaped;
}

QByteArray MasterMetricsText(const MasterMetrics &metrics) {
    Exposition out;
    // Transactions and attempts are separate counts: a request that is repeated twice before it is
    // accepted makes one transaction, three attempts and one accepted attempt.
    SeriesCounter(out, metrics, "modbus_rtu_transactions_total",
                  "Transactions: a request with its silent retries.",
                  [](const MetricsSeries &s) { return s.transactions; });
    SeriesCounter(out, metrics, "modbus_rtu_failed_transactions_total",
                  "Transactions whose last attempt was not accepted.",
                  [](const MetricsSeries &s) { return s.failedTransactions; });
    SeriesCounter(out, metrics, "modbus_rtu_attempts_total", "Requests sent, retries included.",
                  [](const MetricsSeries &s) { return s.summary.attempts; });
    SeriesCounter(out, metrics, "modbus_rtu_accepted_attempts_total",
                  "Attempts whose reply was accepted.",
                  [](const MetricsSeries &s) { return s.summary.accepted; });
    Failures(out, metrics);
    MasterReplyTimes(out, metrics);
    LineCounter(out, metrics.port, "modbus_rtu_port_outages_total",
                "Times the port went offline during the run.", metrics.outages);
    LineCounter(out, metrics.port, "modbus_rtu_offline_repetitions_total",
                "Repetitions that found the port offline and could not reopen it.",
                metrics.offlineRepetitions);
    return out.Text();
}

QByteArray ListenMetricsText(const ListenMetrics &metrics) {
    Exposition out;
    // Dereferenced at once, so the census pointer must be set even when nothing has been heard.
    const BusCensus &census = *metrics.census;
    CensusCounter(out, metrics, "modbus_rtu_bus_requests_total", "Requests heard on the line.",
                  [](const SlaveCensus &s) { return s.requests; });
    CensusCounter(out, metrics, "modbus_rtu_bus_replies_total", "Replies heard on the line.",
                  [](const SlaveCensus &s) { return s.replies; });
    CensusCounter(out, metrics, "modbus_rtu_bus_no_replies_total",
                  "Requests that no reply followed within the reply bound.",
                  [](const SlaveCensus &s) { return s.noReplies; });
    CensusExceptions(out, metrics);
    CensusCounter(out, metrics, "modbus_rtu_bus_crc_errors_total",
                  "Frames to or from the slave whose CRC did not match.",
                  [](const SlaveCensus &s) { return s.crcErrors; });
    CensusCounter(out, metrics, "modbus_rtu_bus_short_replies_total",
                  "Replies shorter than their request asks for.",
                  [](const SlaveCensus &s) { return s.shortReplies; });
    CensusCounter(out, metrics, "modbus_rtu_bus_wrong_fields_total",
                  "Replies whose byte count or register differs from the request's.",
                  [](const SlaveCensus &s) { return s.wrongFields; });
    CensusReplyTimes(out, metrics);
    // Counted apart from the reply time summary, whose quantiles come from measured times, so that
    // a bounded time does not distort them.
    CensusCounter(out, metrics, "modbus_rtu_bus_unmeasured_replies_total",
                  "Replies read together with their request, whose time could only be bounded.",
                  [](const SlaveCensus &s) { return s.unmeasuredTimes.Count(); });
    // An orphan has no request to tie it to, and noise makes no frame, so these are counted for
    // the line and not by slave.
    LineCounter(out, metrics.port, "modbus_rtu_bus_orphan_replies_total",
                "Replies that followed no request.", census.Orphans());
    LineCounter(out, metrics.port, "modbus_rtu_bus_noise_frames_total",
                "Stretches of bytes that made no frame.", census.NoiseRecords());
    LineCounter(out, metrics.port, "modbus_rtu_bus_noise_bytes_total", "Bytes that made no frame.",
                census.NoiseBytes());
    LineCounter(out, metrics.port, "modbus_rtu_bus_short_gaps_total",
                "Requests after a silence certainly shorter than 3.5 characters.",
                census.Master().shortGaps);
    return out.Text();
}
