// Statistics of records and the suggested response delay, against known sets of reply times.

#include "modbus/traffic/reply_time_bins.h"
#include "modbus/traffic/traffic_statistics.h"

#include <QtTest>
#include <random>

using namespace std::chrono_literals;

namespace {

TrafficRecord Record(TrafficCause cause, std::optional<int> replyUs = {}) {
    TrafficRecord record;
    record.cause = cause;
    if (replyUs)
        record.replyTime = TrafficMicros(*replyUs);
    return record;
}

std::vector<TrafficMicros> Millis(std::initializer_list<int> ms) {
    std::vector<TrafficMicros> times;
    for (int m : ms)
        times.push_back(TrafficMicros(m * 1000));
    return times;
}

} // namespace

class TestTrafficStatistics : public QObject {
    Q_OBJECT

private slots:
    void replyTimeFigures_data();
    void replyTimeFigures();
    void suggestedDelay_data();
    void suggestedDelay();
    void countsByCause();
    void noRecords();
    void soakKeepsBoundedBins();
    void suggestionCoversTheLastByte();
    void repliesInDoubtCountedApart();
};

void TestTrafficStatistics::replyTimeFigures_data() {
    QTest::addColumn<std::vector<TrafficMicros>>("times");
    // min, median, p95, p99, max (µs), suggested Response Delay (a tenth of the wait, ms)
    QTest::addColumn<QList<int>>("expected");
    std::vector<TrafficMicros> oneToHundred;
    for (int ms = 100; ms >= 1; --ms) // in falling order: the figures must not rely on order
        oneToHundred.push_back(TrafficMicros(ms * 1000));
    QTest::newRow("1 to 100 ms") << oneToHundred
                                 << QList<int>{1000, 50000, 95000, 99000, 100000, 11};
    QTest::newRow("one value") << Millis({42}) << QList<int>{42000, 42000, 42000, 42000, 42000, 5};
    QTest::newRow("even count: lower middle")
        << Millis({10, 40, 20, 30}) << QList<int>{10000, 20000, 40000, 40000, 40000, 5};
    // A drive that answers in 40 to 270 ms: a wait of 300 ms catches it, a response delay of 30.
    std::vector<TrafficMicros> drive;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> spread(40'000, 269'000);
    for (int i = 0; i < 998; ++i)
        drive.push_back(TrafficMicros(spread(random)));
    drive.push_back(TrafficMicros(40'000));
    drive.push_back(TrafficMicros(270'000));
    std::vector<TrafficMicros> sorted = drive;
    std::sort(sorted.begin(), sorted.end());
    QTest::newRow("drive 40 to 270 ms") << drive << QList<int>{40000,
                                                               int(sorted[499].count()),
                                                               int(sorted[949].count()),
                                                               int(sorted[989].count()),
                                                               270000,
                                                               30};
}

void TestTrafficStatistics::replyTimeFigures() {
    QFETCH(std::vector<TrafficMicros>, times);
    QFETCH(QList<int>, expected);
    const auto figures = SummarizeReplyTimes(times);
    QVERIFY(figures);
    QCOMPARE(figures->count, times.size());
    const QList<int> got{int(figures->min.count()), int(figures->median.count()),
                         int(figures->p95.count()), int(figures->p99.count()),
                         int(figures->max.count()), int(figures->suggestedDelay.count())};
    QCOMPARE(got, expected);
}

// The wait: p99 + max(10 %, 5 ms), rounded up to 10 ms; the response delay is a tenth of it
// (the wait is ten ticks of the response delay), within 5 to 2000.
void TestTrafficStatistics::suggestedDelay_data() {
    QTest::addColumn<int>("p99us");
    QTest::addColumn<int>("ms");
    QTest::newRow("0: wait 10 ms, held at 5") << 0 << 5;
    QTest::newRow("negative: a clock fault counts as 0") << -2000 << 5;
    QTest::newRow("44.9 ms: wait 50 ms, 5") << 44900 << 5;
    QTest::newRow("45.1 ms: wait 60 ms, 6") << 45100 << 6;
    QTest::newRow("50 ms: margin 5 ms, wait 60 ms") << 50000 << 6;
    QTest::newRow("100 ms: margin 10 ms, wait 110 ms") << 100000 << 11;
    QTest::newRow("272.7 ms: 299.97, wait 300 ms") << 272700 << 30;
    QTest::newRow("272.8 ms: 300.08, wait 310 ms") << 272800 << 31;
    QTest::newRow("1800 ms: wait 1980 ms") << 1800000 << 198;
    QTest::newRow("18 s: wait 19.8 s") << 18000000 << 1980;
    QTest::newRow("19 s: wait 20.9 s, held at 2000") << 19000000 << 2000;
    QTest::newRow("30 s: held at 2000") << 30000000 << 2000;
}

void TestTrafficStatistics::suggestedDelay() {
    QFETCH(int, p99us);
    QFETCH(int, ms);
    QCOMPARE(SuggestedResponseDelay(TrafficMicros(p99us)).count(), ms);
}

// Unsolicited bytes are no attempt but count as trouble; every record with a reply time adds
// it, a late or garbled reply included.
void TestTrafficStatistics::countsByCause() {
    TrafficTally tally;
    const std::vector<TrafficRecord> records{
        Record(TrafficCause::Ok, 12000),     Record(TrafficCause::Ok, 10000),
        Record(TrafficCause::Ok, 11000),     Record(TrafficCause::NoReply),
        Record(TrafficCause::NoReply),       Record(TrafficCause::LateReply, 250000),
        Record(TrafficCause::BadCrc, 13000), Record(TrafficCause::Unsolicited),
    };
    for (const TrafficRecord &record : records)
        tally.Add(record);
    const TrafficSummary summary = tally.Result();
    QCOMPARE(summary.attempts, std::size_t(7));
    QCOMPARE(summary.accepted, std::size_t(3));
    QCOMPARE(summary.AcceptedPercent(), 100.0 * 3 / 7);
    QCOMPARE(summary.Count(TrafficCause::Ok), std::size_t(3));
    QCOMPARE(summary.Count(TrafficCause::NoReply), std::size_t(2));
    QCOMPARE(summary.Count(TrafficCause::LateReply), std::size_t(1));
    QCOMPARE(summary.Count(TrafficCause::BadCrc), std::size_t(1));
    QCOMPARE(summary.Count(TrafficCause::Unsolicited), std::size_t(1));
    QCOMPARE(summary.Count(TrafficCause::EchoOnly), std::size_t(0));
    QVERIFY(summary.replyTimes);
    QCOMPARE(summary.replyTimes->count, std::size_t(5));
    QCOMPARE(summary.replyTimes->min.count(), 10000);
    QCOMPARE(summary.replyTimes->median.count(), 12000);
    QCOMPARE(summary.replyTimes->max.count(), 250000);
    QCOMPARE(summary.replyTimes->suggestedDelay.count(), 28);
}

void TestTrafficStatistics::noRecords() {
    const TrafficSummary summary = TrafficTally().Result();
    QCOMPARE(summary.attempts, std::size_t(0));
    QCOMPARE(summary.AcceptedPercent(), 0.0);
    QVERIFY(!summary.replyTimes);
    QVERIFY(!SummarizeReplyTimes({}));
    TrafficTally silent;
    silent.Add(Record(TrafficCause::NoReply));
    QVERIFY(!silent.Result().replyTimes);
    QCOMPARE(silent.Result().AcceptedPercent(), 0.0);
}

// A soak of a million replies keeps bins, not times: their number stays under the bound, and the
// figures stay within 1/128 of the exact nearest-rank ones (exact while few).
void TestTrafficStatistics::soakKeepsBoundedBins() {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> spread(1'000, 400'000);
    std::vector<TrafficMicros> all;
    TrafficTally tally;
    ReplyTimeBins bins;
    for (int k = 0; k < 1'000'000; ++k) {
        const TrafficMicros time(spread(random));
        all.push_back(time);
        bins.Add(time);
        tally.Add(TrafficCause::Ok, time);
        if (k + 1 == int(ReplyTimeBins::ExactKept)) {
            const auto exact = SummarizeReplyTimes(all);
            QCOMPARE(bins.AtPercent(50), exact->median);
            QCOMPARE(bins.AtPercent(99), exact->p99);
        }
    }
    QVERIFY2(bins.Bins() <= ReplyTimeBins::MaxBins, qPrintable(QString::number(bins.Bins())));
    const auto exact = SummarizeReplyTimes(all);
    const auto kept = tally.Result().replyTimes;
    QVERIFY(kept && exact);
    QCOMPARE(kept->count, exact->count);
    QCOMPARE(kept->min, exact->min);
    QCOMPARE(kept->max, exact->max);
    for (const auto &[got, want] :
         {std::pair{kept->median, exact->median}, std::pair{kept->p95, exact->p95},
          std::pair{kept->p99, exact->p99}})
        QVERIFY2(std::abs(got.count() - want.count()) <= want.count() / 128 + 1,
                 qPrintable(QStringLiteral("%1 against %2").arg(got.count()).arg(want.count())));
}

// A reply that begins at once and ends after 120 ms needs a wait of 120 ms at least: the
// suggestion covers its last byte, not its first.
void TestTrafficStatistics::suggestionCoversTheLastByte() {
    TrafficRecord record = Record(TrafficCause::LateReply, 200);
    record.firstReplyByte = TrafficMicros(300);
    record.lastReplyByte = TrafficMicros(120'300);
    QCOMPARE(ReplyTimeToLastByte(record), std::optional(TrafficMicros(120'200)));
    TrafficTally tally;
    tally.Add(record);
    const auto figures = tally.Result().replyTimes;
    QVERIFY(figures);
    QCOMPARE(figures->max.count(), 200);
    QCOMPARE(figures->suggestedDelay.count(), 14); // 120.2 + 12.0 -> 140 ms
}

// A reply in doubt has no time: it is counted apart, and moves no figure.
void TestTrafficStatistics::repliesInDoubtCountedApart() {
    TrafficRecord doubted = Record(TrafficCause::Ok);
    doubted.replyTimeSource = ReplyTimeSource::InDoubt;
    TrafficTally tally;
    tally.Add(doubted);
    tally.Add(Record(TrafficCause::Ok, 20'000));
    const TrafficSummary summary = tally.Result();
    QCOMPARE(summary.inDoubt, std::size_t(1));
    QCOMPARE(summary.accepted, std::size_t(2));
    QCOMPARE(summary.replyTimes->count, std::size_t(1));
}

QTEST_GUILESS_MAIN(TestTrafficStatistics)
#include "test_traffic_statistics.moc"
