// The metrics file's text, a pure function of a run's figures: a master's run counted by slave
// and command (transactions, attempts, failures by cause, reply times and the suggested delay,
// the port's outages) and a listening's census, each by a table of the lines it must and must
// not hold; every text of the tables is also read by promtool's own checker where it is
// installed.

#include "app/cli/metrics_exposition.h"
#include "app/cli/metrics_tally.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <cmath>

namespace {

using namespace std::chrono_literals;

// One attempt as a case lists it. An empty reply time means nothing came back to measure, whereas
// a damaged or exception reply has a time like an accepted one.
struct Attempt {
    std::uint8_t slave;
    QString command;
    TrafficCause cause;
    std::optional<TrafficMicros> replyTime;
};

// A transaction's final outcome, listed apart from its attempts because the tally does not work
// one out from the other here: a read that succeeds on its second try is two attempts and one
// transaction that did not fail.
struct Transaction {
    std::uint8_t slave;
    QString command;
    bool failed;
};

// The cases fill this by position, so the order of the fields is part of every table below. The
// two port counts come last with a default of zero, which lets a case without outages leave them
// out.
struct MasterCase {
    QString port;
    std::vector<Attempt> attempts;
    std::vector<Transaction> transactions;
    std::size_t outages = 0;
    std::size_t offlineRepetitions = 0;
};

// Replays a case through a real MetricsTally and hands its figures to the function under test, so
// the expected lines cover the counting as well as the formatting.
QByteArray MasterText(const MasterCase &run) {
    MetricsTally tally(run.port);
    for (const Attempt &attempt : run.attempts) {
        TrafficRecord record;
        record.slave = attempt.slave;
        // An unsolicited frame belongs to no request and gets attempt number 0. The others all get
        // 1, retries included: the cases tell attempts apart by cause and time, not by number.
        record.attempt = attempt.cause == TrafficCause::Unsolicited ? 0 : 1;
        record.cause = attempt.cause;
        record.replyTime = attempt.replyTime;
        tally.Add(record, attempt.command);
    }
    for (const Transaction &transaction : run.transactions)
        tally.AddTransaction(transaction.slave, transaction.command, transaction.failed);
    // The outages are handed over as finished totals for the whole port, not per slave or command,
    // which is why their expected lines have a port label only.
    tally.SetOutages(run.outages, run.offlineRepetitions);
    return MasterMetricsText(tally.Metrics());
}

// Builds a heard frame by hand, without a BusMonitor, so a case can state a role, a cause and a
// reply time directly. The function is fixed at 3 and fields not set here keep their defaults.
MonitorRecord Heard(FrameRole role, std::uint8_t address, TrafficCause cause,
                    std::optional<MonitorMicros> replyTime = std::nullopt,
                    std::optional<std::uint8_t> exception = std::nullopt) {
    MonitorRecord record;
    record.role = role;
    record.address = address;
    record.function = 3;
    record.cause = cause;
    record.replyTime = replyTime;
    record.exceptionCode = exception;
    // These bytes hold no computed CRC. A damaged frame is marked by its cause and by the kind set
    // from it below, not by a checksum that fails.
    record.frame.bytes = {address, 3, 0, 0};
    record.frame.kind = cause == TrafficCause::BadCrc ? FoundKind::BadCrc : FoundKind::Frame;
    return record;
}

// Feeds the records to a census and, beside it, adds up each slave's reply times in seconds,
// because ListenMetricsText takes the sums as an input of its own. An address without a timed
// reply gets no entry in the map.
QByteArray ListenText(const QString &port, const std::vector<MonitorRecord> &records) {
    BusCensus census;
    std::map<std::uint8_t, double> sums;
    for (const MonitorRecord &record : records) {
        census.Add(record);
        // Any timed reply adds to its slave's sum, whatever its cause: slave 3's exception after 4
        // ms and its damaged reply after 5 ms make 0.009 s. The division by 1e6 turns microseconds
        // into the seconds of the metric names.
        if (record.role == FrameRole::Reply && record.replyTime)
            sums[record.address] += static_cast<double>(record.replyTime->count()) / 1e6;
    }
    return ListenMetricsText({port, &census, sums});
}

// The empty piece after the closing newline is dropped, and so is any blank line, so the checks
// say nothing about blank lines.
QStringList Lines(const QByteArray &text) {
    return QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
}

// A present entry must equal a whole line, value included, while an absent entry is a prefix, so
// that "name{" forbids every sample of a metric and still allows its "# TYPE" line. A failed check
// returns from this helper only, not from the test that called it, so a caller should have nothing
// left to do after it.
void CheckLines(const QByteArray &text, const QStringList &present, const QStringList &absent) {
    const QStringList lines = Lines(text);
    for (const QString &line : present)
        QVERIFY2(lines.contains(line), qPrintable(line + QStringLiteral("\nmissing in:\n") + text));
    for (const QString &prefix : absent)
        for (const QString &line : lines)
            QVERIFY2(!line.startsWith(prefix), qPrintable(line + QStringLiteral(" unexpected")));
}

// Slave 1 needs three attempts for two transactions, the unanswered one being retried with
// success. Slave 2 spends two attempts on one transaction that fails, each with a different cause
// and each with a measured time, so its reply count is 2 although none was accepted.
const MasterCase TwoSlaves{
    QStringLiteral("/dev/ttyUSB0"),
    {{1, QStringLiteral("read"), TrafficCause::Ok, TrafficMicros(12'000)},
     {1, QStringLiteral("read"), TrafficCause::NoReply, std::nullopt},
     {1, QStringLiteral("read"), TrafficCause::Ok, TrafficMicros(8'000)},
     {2, QStringLiteral("write"), TrafficCause::BadCrc, TrafficMicros(20'000)},
     {2, QStringLiteral("write"), TrafficCause::Exception, TrafficMicros(30'000)}},
    {{1, QStringLiteral("read"), false},
     {1, QStringLiteral("read"), false},
     {2, QStringLiteral("write"), true}},
    2,
    5};

// One transaction given up after two silent attempts. With no time measured at all, this is the
// case for figures that have no value. The outages are left at their default of zero, and the
// table expects that zero to be written.
const MasterCase NoReplies{QStringLiteral("COM3"),
                           {{7, QStringLiteral("read"), TrafficCause::NoReply, std::nullopt},
                            {7, QStringLiteral("read"), TrafficCause::NoReply, std::nullopt}},
                           {{7, QStringLiteral("read"), true}}};

// A device path may hold what the format must quote.
const MasterCase QuotedPort{QStringLiteral("/dev/odd\"name\\x"),
                            {{1, QStringLiteral("read"), TrafficCause::Ok, TrafficMicros(5'000)}},
                            {{1, QStringLiteral("read"), false}}};

// Slave 2's silence is told by the cause on its request, with no reply record after it. Slave 3
// answers once with exception code 2 and once with a damaged frame. The orphan at address 4
// answers no request and is expected in the port's own count, which has no slave label.
const std::vector<MonitorRecord> ThreeSlavesHeard{
    Heard(FrameRole::Request, 1, TrafficCause::Ok),
    Heard(FrameRole::Reply, 1, TrafficCause::Ok, 10'000us),
    Heard(FrameRole::Request, 1, TrafficCause::Ok),
    Heard(FrameRole::Reply, 1, TrafficCause::Ok, 30'000us),
    Heard(FrameRole::Request, 2, TrafficCause::NoReply),
    Heard(FrameRole::Request, 3, TrafficCause::Ok),
    Heard(FrameRole::Reply, 3, TrafficCause::Exception, 4'000us, 2),
    Heard(FrameRole::Request, 3, TrafficCause::Ok),
    Heard(FrameRole::Reply, 3, TrafficCause::BadCrc, 5'000us),
    Heard(FrameRole::Orphan, 4, TrafficCause::Unsolicited),
};

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and "_data". The texts are
// made while those rows are built, so the test slots only compare or pass on finished bytes.
class TestMetricsExposition : public QObject {
    Q_OBJECT

private slots:
    void master_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // Lines are compared whole, so the order of the labels matters: port, slave, command, and
        // then the cause or quantile that a line adds.
        const QString s1 = QStringLiteral("port=\"/dev/ttyUSB0\",slave=\"1\",command=\"read\"");
        const QString s2 = QStringLiteral("port=\"/dev/ttyUSB0\",slave=\"2\",command=\"write\"");
        // Quantiles go by nearest rank. Slave 1's times sort to 8 and 12 ms: the median is rank 1
        // of 2, 0.008 s, and the 99th percentile is rank 2, 0.012 s. Its silent attempt counts as
        // an attempt and a failure but not as a reply time. A cause that never happened still has
        // a line with 0, so a series exists before its first failure; "ok" is no failure and must
        // have none.
        QTest::newRow("two slaves, two commands")
            << MasterText(TwoSlaves)
            << QStringList{"# TYPE modbus_rtu_transactions_total counter",
                           "modbus_rtu_transactions_total{" + s1 + "} 2",
                           "modbus_rtu_transactions_total{" + s2 + "} 1",
                           "modbus_rtu_failed_transactions_total{" + s1 + "} 0",
                           "modbus_rtu_failed_transactions_total{" + s2 + "} 1",
                           "modbus_rtu_attempts_total{" + s1 + "} 3",
                           "modbus_rtu_accepted_attempts_total{" + s1 + "} 2",
                           "modbus_rtu_accepted_attempts_total{" + s2 + "} 0",
                           "modbus_rtu_failures_total{" + s1 + ",cause=\"no-reply\"} 1",
                           "modbus_rtu_failures_total{" + s1 + ",cause=\"bad-crc\"} 0",
                           "modbus_rtu_failures_total{" + s2 + ",cause=\"bad-crc\"} 1",
                           "modbus_rtu_failures_total{" + s2 + ",cause=\"exception\"} 1",
                           "# TYPE modbus_rtu_reply_time_seconds summary",
                           "modbus_rtu_reply_time_seconds{" + s1 + ",quantile=\"0.5\"} 0.008",
                           "modbus_rtu_reply_time_seconds{" + s1 + ",quantile=\"0.99\"} 0.012",
                           "modbus_rtu_reply_time_seconds_sum{" + s1 + "} 0.02",
                           "modbus_rtu_reply_time_seconds_count{" + s1 + "} 2",
                           "modbus_rtu_reply_time_seconds_count{" + s2 + "} 2",
                           "modbus_rtu_reply_time_seconds_sum{" + s2 + "} 0.05",
                           "modbus_rtu_reply_time_max_seconds{" + s2 + "} 0.03",
                           // 12 ms + 5 ms margin, rounded up to 20 ms of wait: a response delay
                           // of 5.
                           "modbus_rtu_suggested_response_delay_seconds{" + s1 + "} 0.005",
                           // 30 ms + 5 ms, rounded up to 40 ms: 4, held at the field's least, 5.
                           "modbus_rtu_suggested_response_delay_seconds{" + s2 + "} 0.005",
                           "modbus_rtu_port_outages_total{port=\"/dev/ttyUSB0\"} 2",
                           "modbus_rtu_offline_repetitions_total{port=\"/dev/ttyUSB0\"} 5"}
            << QStringList{"modbus_rtu_failures_total{" + s1 + ",cause=\"ok\"}"};
        const QString s7 = QStringLiteral("port=\"COM3\",slave=\"7\",command=\"read\"");
        // Without a time the summary keeps its lines, with NaN for the quantiles and 0 for the
        // count and sum, while the longest time and the suggested delay have no line at all: a 0
        // there would read as a measurement.
        QTest::newRow("no replies: no quantiles, no suggestion")
            << MasterText(NoReplies)
            << QStringList{"modbus_rtu_failures_total{" + s7 + ",cause=\"no-reply\"} 2",
                           "modbus_rtu_reply_time_seconds{" + s7 + ",quantile=\"0.5\"} NaN",
                           "modbus_rtu_reply_time_seconds_count{" + s7 + "} 0",
                           "modbus_rtu_reply_time_seconds_sum{" + s7 + "} 0",
                           "modbus_rtu_failed_transactions_total{" + s7 + "} 1",
                           "modbus_rtu_port_outages_total{port=\"COM3\"} 0"}
            << QStringList{"modbus_rtu_reply_time_max_seconds{",
                           "modbus_rtu_suggested_response_delay_seconds{"};
        // Once the C++ escapes are taken away, the port is /dev/odd"name\x, and the label must
        // show the quote and the backslash each with a backslash before it.
        QTest::newRow("a port name with a quote and a backslash")
            << MasterText(QuotedPort)
            << QStringList{"modbus_rtu_transactions_total{port=\"/dev/odd\\\"name\\\\x\","
                           "slave=\"1\",command=\"read\"} 1"}
            << QStringList{};
        // The "# TYPE" line is there before any sample, and the port's outage is reported although
        // no slave has been asked yet.
        QTest::newRow("a run before its first transaction")
            << MasterText({QStringLiteral("COM1"), {}, {}, 1, 0})
            << QStringList{"# TYPE modbus_rtu_transactions_total counter",
                           "modbus_rtu_port_outages_total{port=\"COM1\"} 1"}
            << QStringList{"modbus_rtu_transactions_total{"};
    }
    // Also the body of listen(), so both tables must keep the column names text, present and
    // absent.
    void master() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        CheckLines(text, present, absent);
    }

    void listen_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        const QString p = QStringLiteral("port=\"/dev/ttyS1\"");
        // Slave 1's replies took 10 and 30 ms: the median is rank 1, 0.01 s, the 95th percentile
        // rank 2, 0.03 s, and the sum 0.04 s. CRC errors have a line for each slave, even at 0,
        // but exceptions only for a slave and code that were heard, so slave 1 must have none.
        QTest::newRow("three slaves and an orphan")
            << ListenText(QStringLiteral("/dev/ttyS1"), ThreeSlavesHeard)
            << QStringList{"# TYPE modbus_rtu_bus_requests_total counter",
                           "modbus_rtu_bus_requests_total{" + p + ",slave=\"1\"} 2",
                           "modbus_rtu_bus_replies_total{" + p + ",slave=\"1\"} 2",
                           "modbus_rtu_bus_requests_total{" + p + ",slave=\"2\"} 1",
                           "modbus_rtu_bus_no_replies_total{" + p + ",slave=\"2\"} 1",
                           "modbus_rtu_bus_replies_total{" + p + ",slave=\"2\"} 0",
                           "modbus_rtu_bus_exceptions_total{" + p + ",slave=\"3\",code=\"2\"} 1",
                           "modbus_rtu_bus_crc_errors_total{" + p + ",slave=\"3\"} 1",
                           "modbus_rtu_bus_crc_errors_total{" + p + ",slave=\"1\"} 0",
                           "modbus_rtu_bus_reply_time_seconds{" + p +
                               ",slave=\"1\",quantile=\"0.5\"} 0.01",
                           "modbus_rtu_bus_reply_time_seconds{" + p +
                               ",slave=\"1\",quantile=\"0.95\"} 0.03",
                           "modbus_rtu_bus_reply_time_seconds_sum{" + p + ",slave=\"1\"} 0.04",
                           "modbus_rtu_bus_reply_time_seconds_count{" + p + ",slave=\"1\"} 2",
                           "modbus_rtu_bus_reply_time_seconds{" + p +
                               ",slave=\"2\",quantile=\"0.5\"} NaN",
                           "modbus_rtu_bus_reply_time_seconds_count{" + p + ",slave=\"2\"} 0",
                           "modbus_rtu_bus_orphan_replies_total{" + p + "} 1"}
            << QStringList{"modbus_rtu_bus_exceptions_total{" + p + ",slave=\"1\""};
        // With nothing heard there is no slave to label, so the requests have a type and no
        // sample. The noise belongs to the port and is written as 0.
        QTest::newRow("a silent line")
            << ListenText(QStringLiteral("/dev/ttyS1"), {})
            << QStringList{"# TYPE modbus_rtu_bus_requests_total counter",
                           "modbus_rtu_bus_noise_bytes_total{" + p + "} 0"}
            << QStringList{"modbus_rtu_bus_requests_total{"};
    }
    // QFETCH reads the row of the slot that Qt Test is running, so the shared body gets the rows
    // of listen_data() here.
    void listen() { master(); }

    // A service polls for months: past the histogram's exact range the quantiles stay within
    // 1/128 of the nearest-rank times, and the count and sum stay exact.
    void longRunBounded() {
        MetricsTally tally(QStringLiteral("COM1"));
        // The cause is left at its default, and the accepted count checked below relies on that
        // default meaning success.
        TrafficRecord record;
        record.slave = 1;
        record.attempt = 1;
        double sum = 0;
        for (int i = 1; i <= 10'000; ++i) {
            // The times are 10, 20, up to 100 000 microseconds, each once, so the time at rank r
            // is 10 * r and every quantile can be worked out by hand. They add up to 500.05 s.
            record.replyTime = TrafficMicros(10 * i);
            sum += 10e-6 * i;
            tally.Add(record, QStringLiteral("read"));
        }
        const MasterMetrics metrics = tally.Metrics();
        QCOMPARE(metrics.series.size(), std::size_t{1});
        const auto &times = metrics.series.front().summary.replyTimes;
        // The reply times are absent when none was measured, so this check has to come before the
        // first use of the pointer syntax below.
        QVERIFY(times);
        QCOMPARE(times->count, std::size_t{10'000});
        QCOMPARE(metrics.series.front().summary.accepted, std::size_t{10'000});
        // Both sides add ten thousand floating-point numbers, perhaps rounded differently, so they
        // are held to within a microsecond rather than to equality.
        QVERIFY(std::abs(metrics.series.front().replySeconds - sum) < 1e-6);
        // The median is rank 5 000 of 10 000, hence 50 000 microseconds; ranks 9 500 and 9 900
        // give the other two.
        const std::pair<TrafficMicros, int> expected[] = {
            {times->median, 50'000}, {times->p95, 95'000}, {times->p99, 99'000}};
        // The division is between whole numbers, so the allowed error is rounded down: 390
        // microseconds at the median, 742 and 773 at the other two.
        for (const auto &[measured, exact] : expected)
            QVERIFY2(std::abs(measured.count() - exact) <= exact / 128,
                     qPrintable(QString::number(measured.count())));
        QCOMPARE(times->max.count(), 100'000);
        // 99 ms + 9.9 ms margin, rounded up to 110 ms of wait: a response delay of 11.
        QCOMPARE(times->suggestedDelay.count(), 11);
    }

    // Prometheus' own reader takes every text above: names, types, units and quoting.
    void promtoolAccepts_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("two slaves") << MasterText(TwoSlaves);
        QTest::newRow("no replies") << MasterText(NoReplies);
        QTest::newRow("quoted port") << MasterText(QuotedPort);
        QTest::newRow("census") << ListenText(QStringLiteral("/dev/ttyS1"), ThreeSlavesHeard);
        QTest::newRow("silent line") << ListenText(QStringLiteral("/dev/ttyS1"), {});
    }
    void promtoolAccepts() {
        QFETCH(QByteArray, text);
        // A machine without the tool skips the row instead of failing it, so the tables above
        // remain the check that runs everywhere.
        if (QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty())
            QSKIP("promtool is not installed (Debian package prometheus): its check is skipped");
        QProcess promtool;
        promtool.start(QStringLiteral("promtool"),
                       {QStringLiteral("check"), QStringLiteral("metrics")});
        promtool.write(text);
        // promtool reads the metrics from its standard input until that ends. Without this close
        // it would go on waiting for more, and the wait below would run into its limit.
        promtool.closeWriteChannel();
        QVERIFY(promtool.waitForFinished(60'000));
        QVERIFY2(promtool.exitCode() == 0,
                 (promtool.readAllStandardOutput() + promtool.readAllStandardError() + "\n" + text)
                     .constData());
        // The checker's lint findings go to standard output with a success status as well.
        QCOMPARE(promtool.readAllStandardOutput(), QByteArray());
    }
};

// Nothing here opens a window, so an application object without a GUI is enough and the test needs
// no display.
QTEST_GUILESS_MAIN(TestMetricsExposition)
#include "test_metrics_exposition.moc"
