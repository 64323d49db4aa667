// The figures behind the plots, against sets of records whose answer is known by hand.

#include "modbus/traffic/reply_time_plots.h"
#include "modbus/traffic/traffic_statistics.h"

#include <QtTest>

using namespace std::chrono_literals;
using std::chrono::microseconds;

namespace {

// Checks the figures behind the reply-time plots: bin width, histogram, catch curve and failures
// over time. Reply and Failure build samples with and without a reply time, and KnownDistribution
// combines them into the set used for both the histogram and the catch curve. The functions under
// test take samples and return plain values, so the tests share no state and need no order. Many
// rows sit exactly on a boundary or one step beside it, where a change in rounding shows first.
PlotSample Reply(int replyUs, TrafficCause cause = TrafficCause::Ok, std::int64_t atUs = 0) {
    return {atUs, TrafficMicros(replyUs), cause, std::nullopt};
}

// The missing reply time must stay an empty optional: 0 is a valid reply time, as a histogramEdges
// row shows.
PlotSample Failure(TrafficCause cause, std::int64_t atUs) {
    return {atUs, std::nullopt, cause, std::nullopt};
}

// 70 replies at 20 ms, 25 at 250 ms and 5 late ones at 400 ms, with two attempts unanswered.
std::vector<PlotSample> KnownDistribution() {
    // The replies add up to 100, so a bin's count is also its percentage.
    std::vector<PlotSample> samples;
    samples.insert(samples.end(), 70, Reply(20'000));
    samples.insert(samples.end(), 25, Reply(250'000));
    samples.insert(samples.end(), 5, Reply(400'000, TrafficCause::LateReply));
    samples.insert(samples.end(), 2, Failure(TrafficCause::NoReply, 0));
    return samples;
}

} // namespace

class TestReplyTimePlots : public QObject {
    Q_OBJECT

private slots:
    void roundBinWidth_data();
    void roundBinWidth();
    void histogram();
    void histogramEdges_data();
    void histogramEdges();
    void catchCurve_data();
    void catchCurve();
    void catchCurveWithoutReplies();
    void failuresOverTime();
    void failuresOverTimeEdges();
};

// Widths go up to the next 1, 2 or 5 times a power of ten: 3 becomes 5, 7 becomes 10 and 20,001
// becomes 50,000, while an exact 20,000 stays. Zero gives 1, so the result can be divided by.
void TestReplyTimePlots::roundBinWidth_data() {
    QTest::addColumn<int>("leastUs");
    QTest::addColumn<int>("widthUs");
    QTest::newRow("zero") << 0 << 1;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("three") << 3 << 5;
    QTest::newRow("seven") << 7 << 10;
    QTest::newRow("8.8 ms") << 8'800 << 10'000;
    QTest::newRow("exactly 20 ms") << 20'000 << 20'000;
    QTest::newRow("20.001 ms") << 20'001 << 50'000;
    QTest::newRow("400 ms") << 400'000 << 500'000;
}

void TestReplyTimePlots::roundBinWidth() {
    QFETCH(int, leastUs);
    QFETCH(int, widthUs);
    QCOMPARE(RoundBinWidth(microseconds(leastUs)).count(), widthUs);
}

// The known distribution shown up to a wait of 440 ms: 10 ms bins, the late ones apart.
void TestReplyTimePlots::histogram() {
    const std::vector<PlotSample> samples = KnownDistribution();
    // 440 ms over at most 50 bins needs 8.8 ms a bin, rounded up to 10 ms; that is why 45 bins
    // come back and not 50.
    const ReplyTimeHistogram histogram = HistogramOfReplyTimes(samples, 440ms, 50);
    QCOMPARE(histogram.binWidth, microseconds(10ms));
    QCOMPARE(histogram.bins.size(), std::size_t(45)); // 0 .. 440 ms, 440 itself in the last
    std::size_t total = 0;
    for (std::size_t index = 0; index < histogram.bins.size(); ++index) {
        const HistogramBin &bin = histogram.bins[index];
        total += bin.Total();
        // A bin includes its lower edge: 20 ms / 10 ms is index 2, and likewise 250 ms falls in 25
        // and 400 ms in 40.
        if (index == 2) {
            QCOMPARE(bin.onTime, std::size_t(70));
            QCOMPARE(bin.late, std::size_t(0));
        } else if (index == 25) {
            QCOMPARE(bin.onTime, std::size_t(25));
        } else if (index == 40) {
            QCOMPARE(bin.onTime, std::size_t(0));
            QCOMPARE(bin.late, std::size_t(5));
        } else {
            QCOMPARE(bin.Total(), std::size_t(0));
        }
    }
    QCOMPARE(total, std::size_t(100)); // the unanswered attempts have no reply time
    QCOMPARE(histogram.Largest(), std::size_t(70));
}

void TestReplyTimePlots::histogramEdges_data() {
    QTest::addColumn<QList<int>>("replyUs");
    QTest::addColumn<int>("showUpToUs");
    QTest::addColumn<int>("widthUs");
    QTest::addColumn<int>("bins");
    QTest::addColumn<int>("lastBinCount");
    // With neither replies nor a wait there is no range to divide, so width and bin count are both
    // 0.
    QTest::newRow("nothing") << QList<int>{} << 0 << 0 << 0 << 0;
    // 100,000 / 50 gives 2,000 µs; the end point lies on an edge and opens bin 50, making 51 bins,
    // all empty.
    QTest::newRow("only a wait to show") << QList<int>{} << 100'000 << 2'000 << 51 << 0;
    // The longest reply sets the range here, not the shorter wait: 99,999 / 50 rounds up to 2,000,
    // and 99,999 / 2,000 falls in bin 49, the last of 50.
    QTest::newRow("longest reply past the wait")
        << QList<int>{1'000, 99'999} << 50'000 << 2'000 << 50 << 1;
    QTest::newRow("reply on a bin edge") << QList<int>{0, 100'000} << 0 << 2'000 << 51 << 1;
    QTest::newRow("one bin asked") << QList<int>{3'000} << 0 << 5'000 << 1 << 1;
}

void TestReplyTimePlots::histogramEdges() {
    QFETCH(QList<int>, replyUs);
    QFETCH(int, showUpToUs);
    QFETCH(int, widthUs);
    QFETCH(int, bins);
    QFETCH(int, lastBinCount);
    std::vector<PlotSample> samples;
    for (int us : replyUs)
        samples.push_back(Reply(us));
    // Depends on the row's name, so renaming that row would also change the number of bins asked
    // for.
    const int binCount = QByteArray(QTest::currentDataTag()) == "one bin asked" ? 1 : 50;
    const ReplyTimeHistogram histogram =
        HistogramOfReplyTimes(samples, microseconds(showUpToUs), binCount);
    QCOMPARE(histogram.binWidth.count(), widthUs);
    QCOMPARE(int(histogram.bins.size()), bins);
    // Calling back() on an empty vector is undefined, and the "nothing" row has no bins.
    if (bins > 0)
        QCOMPARE(int(histogram.bins.back().Total()), lastBinCount);
}

// A Response Delay waits ten of its ticks: 5 ms already waits 50 ms, past the 20 ms replies;
// 25 waits 250 ms and takes those exactly on time; 40 waits 400 ms and takes the late ones.
void TestReplyTimePlots::catchCurve_data() {
    QTest::addColumn<int>("delayMs");
    // The share is taken of the 100 replies, not of all 102 attempts: 70 + 25 caught gives 0.95,
    // and the unanswered ones do not keep the curve from reaching 1.0.
    QTest::addColumn<double>("share");
    QTest::newRow("5") << 5 << 0.70;
    QTest::newRow("24") << 24 << 0.70;
    QTest::newRow("25") << 25 << 0.95;
    QTest::newRow("39") << 39 << 0.95;
    QTest::newRow("40") << 40 << 1.0;
    QTest::newRow("2000") << 2000 << 1.0;
}

void TestReplyTimePlots::catchCurve() {
    QFETCH(int, delayMs);
    QFETCH(double, share);
    const std::vector<CatchPoint> curve = CatchCurve(KnownDistribution());
    // One point for each millisecond from 5 to 2000, both included: 2000 - 5 + 1 = 1996. The index
    // below relies on this spacing.
    QCOMPARE(curve.size(), std::size_t(1996));
    QCOMPARE(curve.front().responseDelay, MinResponseDelay);
    QCOMPARE(curve.back().responseDelay, MaxResponseDelay);
    const CatchPoint &point = curve[std::size_t(delayMs - 5)];
    QCOMPARE(point.responseDelay.count(), delayMs);
    QCOMPARE(point.share, share);
}

void TestReplyTimePlots::catchCurveWithoutReplies() {
    const std::vector<PlotSample> samples{Failure(TrafficCause::NoReply, 0)};
    // With no replies the share would be 0 / 0; it has to come out as 0.0.
    for (const CatchPoint &point : CatchCurve(samples))
        QCOMPARE(point.share, 0.0);
}

// Ten seconds of a repeat test in ten slices: failures land in the slice of their moment.
void TestReplyTimePlots::failuresOverTime() {
    std::vector<PlotSample> samples;
    for (int second = 0; second < 10; ++second)
        samples.push_back(Reply(20'000, TrafficCause::Ok, second * 1'000'000LL));
    // Slices are a little over 0.9 s long: 2.5 s and 2.6 s both fall in slice 2, 7.1 s in slice 7
    // and 9.0 s in slice 9.
    samples.push_back(Failure(TrafficCause::NoReply, 2'500'000));
    samples.push_back(Failure(TrafficCause::NoReply, 2'600'000));
    samples.push_back(Failure(TrafficCause::BadCrc, 7'100'000));
    samples.push_back(Failure(TrafficCause::Unsolicited, 9'000'000));
    const FailureTimeline timeline = FailuresOverTime(samples, 10);
    QCOMPARE(timeline.startUs, 0);
    QCOMPARE(timeline.slices.size(), std::size_t(10));
    // 9,000,001 / 10 is rounded up to 900,001, which keeps the sample at 9,000,000 in slice 9
    // instead of starting an eleventh.
    QCOMPARE(timeline.sliceLength, microseconds(900'001)); // 9 s and 1 µs, in ten
    const auto count = [&](int slice, TrafficCause cause) {
        return timeline.slices[std::size_t(slice)].byCause[std::size_t(cause)];
    };
    QCOMPARE(count(2, TrafficCause::NoReply), std::size_t(2));
    QCOMPARE(count(7, TrafficCause::BadCrc), std::size_t(1));
    QCOMPARE(count(9, TrafficCause::Unsolicited), std::size_t(1));
    QCOMPARE(timeline.slices[9].attempts, std::size_t(1)); // the unsolicited bytes are none
    // The reply at 2 s and the two unanswered attempts: attempts include successes as well as
    // failures.
    QCOMPARE(timeline.slices[2].attempts, std::size_t(3));
    std::size_t attempts = 0;
    for (const FailureSlice &slice : timeline.slices) {
        attempts += slice.attempts;
        QCOMPARE(slice.byCause[std::size_t(TrafficCause::Ok)], std::size_t(0));
    }
    // Ten replies, two without an answer and one with a bad CRC.
    QCOMPARE(attempts, std::size_t(13));
    const std::vector<TrafficCause> causes{TrafficCause::NoReply, TrafficCause::BadCrc,
                                           TrafficCause::Unsolicited};
    // The order matters in this comparison, and NoReply is listed once although it occurred twice.
    QCOMPARE(timeline.Causes(), causes);
}

void TestReplyTimePlots::failuresOverTimeEdges() {
    QVERIFY(FailuresOverTime({}, 10).slices.empty());
    // All at one moment: one slice of one microsecond, not ten empty ones.
    const std::vector<PlotSample> together{Failure(TrafficCause::NoReply, 5),
                                           Failure(TrafficCause::NoReply, 5)};
    const FailureTimeline timeline = FailuresOverTime(together, 10);
    QCOMPARE(timeline.slices.size(), std::size_t(1));
    QCOMPARE(timeline.slices[0].byCause[std::size_t(TrafficCause::NoReply)], std::size_t(2));
    // Both ends of the span count, so 5 to 5 lasts 1 µs, by the same rule that makes 0 to 9 s last
    // 9,000,001 µs.
    QCOMPARE(timeline.Duration(), microseconds(1));
}

QTEST_GUILESS_MAIN(TestReplyTimePlots)
#include "test_reply_time_plots.moc"
