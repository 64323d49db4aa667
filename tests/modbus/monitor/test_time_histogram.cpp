// The census's bounded reply-time histogram against the exact figures of the same times: count,
// min and max exact, median and 95 % exact up to ExactKept times and within the stated 1/128 of
// the time beyond, its size bounded.

#include "modbus/monitor/bus_census.h"
#include "modbus/monitor/time_histogram.h"

#include <QTest>
#include <random>

namespace {

using Times = std::vector<MonitorMicros>;

// Both ends can be drawn. The fixed seed repeats the same times on every run, so a failing row can
// be reproduced.
Times Spread(std::size_t n, std::int64_t from, std::int64_t to, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> pick(from, to);
    Times times(n);
    for (MonitorMicros &time : times)
        time = MonitorMicros(pick(random));
    return times;
}

// Mostly quick replies and a few slow ones, as a slave with an occasional hiccup.
Times LongTail(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    // The rate is one over the mean: 3000 us on average, added to a floor of 4000 us, so typical
    // times are near 7000 us with a thin tail far above.
    std::exponential_distribution<double> tail(1.0 / 3000.0);
    Times times(n);
    for (MonitorMicros &time : times)
        time = MonitorMicros(4000 + static_cast<std::int64_t>(tail(random)));
    return times;
}

// The division drops the remainder: 50000 us allows 390 us either way, and anything below 128 us
// allows 0, so small times must match exactly.
bool Within(MonitorMicros got, MonitorMicros exact) {
    const auto allowed = exact.count() / 128;
    return std::abs(got.count() - exact.count()) <= allowed;
}

} // namespace

Q_DECLARE_METATYPE(Times)

class TestTimeHistogram : public QObject {
    Q_OBJECT
private slots:
    void figuresAgainstExact_data();
    void figuresAgainstExact();
    void boundedSize();
    void empty();
};

void TestTimeHistogram::figuresAgainstExact_data() {
    QTest::addColumn<Times>("times");
    QTest::newRow("one") << Times{MonitorMicros(12345)};
    QTest::newRow("tiny, exact below 64 us")
        << Times{MonitorMicros(3), MonitorMicros(0), MonitorMicros(63), MonitorMicros(17)};
    QTest::newRow("negative taken as 0") << Times{MonitorMicros(-5), MonitorMicros(10)};
    QTest::newRow("all equal") << Times(10000, MonitorMicros(8765));
    // Exactly as many times as are kept exactly, the last size at which median and 95 % must equal
    // the exact figures.
    QTest::newRow("uniform, exact still") << Spread(TimeHistogram::ExactKept, 1000, 50000, 6);
    // Neighbours on both sides of powers of two, such as 127 and 128 or 4095 and 4096.
    QTest::newRow("bin edges") << Times{MonitorMicros(64),  MonitorMicros(127), MonitorMicros(128),
                                        MonitorMicros(255), MonitorMicros(256), MonitorMicros(4095),
                                        MonitorMicros(4096)};
    QTest::newRow("uniform 1-50 ms") << Spread(20000, 1000, 50000, 1);
    QTest::newRow("uniform 0-2 s") << Spread(5000, 0, 2'000'000, 2);
    QTest::newRow("tiny, many") << Spread(9000, 0, 70, 7);
    QTest::newRow("long tail") << LongTail(30000, 3);
    // 9000 quick times and 1000 slow ones: the median lies among the quick, while the 95 % point,
    // near the 9500th of 10000, lies among the slow. A figure from the empty stretch between them
    // would fail.
    QTest::newRow("two clusters") << [] {
        Times times = Spread(9000, 2000, 2100, 4);
        const Times slow = Spread(1000, 900'000, 1'000'000, 5);
        times.insert(times.end(), slow.begin(), slow.end());
        return times;
    }();
}

void TestTimeHistogram::figuresAgainstExact() {
    QFETCH(Times, times);
    TimeHistogram histogram;
    for (MonitorMicros time : times)
        histogram.Add(time);
    // The histogram was fed the raw times; only the reference is clamped, so the row with -5
    // passes only if Add itself counts it as 0.
    Times clamped = times;
    for (MonitorMicros &time : clamped)
        time = std::max(time, MonitorMicros{0});
    const std::optional<TimeFigures> exact = FiguresOf(clamped);
    const std::optional<TimeFigures> got = histogram.Figures();
    // Checked before either is dereferenced; a failed QVERIFY leaves the function.
    QVERIFY(exact && got);
    QCOMPARE(got->count, exact->count);
    QCOMPARE(got->min, exact->min);
    QCOMPARE(got->max, exact->max);
    // Count, min and max were compared exactly above for every size; the tolerance below is only
    // for median and 95 % of larger sets.
    if (times.size() <= TimeHistogram::ExactKept) {
        QCOMPARE(got->median, exact->median);
        QCOMPARE(got->p95, exact->p95);
        return;
    }
    QVERIFY2(Within(got->median, exact->median), qPrintable(QStringLiteral("median %1 against %2")
                                                                .arg(got->median.count())
                                                                .arg(exact->median.count())));
    QVERIFY2(
        Within(got->p95, exact->p95),
        qPrintable(
            QStringLiteral("95 % %1 against %2").arg(got->p95.count()).arg(exact->p95.count())));
}

void TestTimeHistogram::boundedSize() {
    // A million distinct times from 1 us to 100 s: the bins stay few, the count exact.
    TimeHistogram histogram;
    std::int64_t time = 1;
    for (int i = 0; i < 1'000'000; ++i) {
        histogram.Add(MonitorMicros(time));
        // Stays within 1 to 100'000'000: 1 is followed by 1 + 7932 = 7933. The product can reach
        // about 7.9e11, which needs the 64-bit type.
        time = 1 + (time * 7919 + 13) % 100'000'000;
    }
    QCOMPARE(histogram.Count(), std::size_t{1'000'000});
    // Without this the limits on the bins could pass while the times were still kept one by one.
    QVERIFY(!histogram.Exact());
    QVERIFY(histogram.Bins() <= TimeHistogram::MaxBins);
    QVERIFY2(histogram.Bins() < 1700, qPrintable(QString::number(histogram.Bins())));
}

// No times give an empty optional rather than figures of zero, so a caller has to test the result
// before reading it.
void TestTimeHistogram::empty() {
    QVERIFY(!TimeHistogram{}.Figures());
}

QTEST_GUILESS_MAIN(TestTimeHistogram)
#include "test_time_histogram.moc"
