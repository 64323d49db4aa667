// The plots' samples of the monitor's records, by a table of conversations: one sample per
// request, with its reply's measured time and its cause; one slave's records apart from the
// others; replies without a measured time, noise and replies to nobody adding no reply time.

#include "modbus/monitor/monitor_plot_samples.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// One frame of a conversation in short form, which Records turns into a MonitorRecord. Request,
// Reply and Unpaired fill it by position, so a field added or moved here has to be moved in their
// braces too.
struct Heard {
    FrameRole role = FrameRole::Request;
    std::uint8_t address = 1;
    std::int64_t startUs = 0;
    TrafficCause cause = TrafficCause::Ok;
    // The other half's index in the row's list: a request names its reply, a reply its request. A
    // frame inserted into a row shifts the numbers of those after it.
    std::optional<std::uint64_t> pairedWith;
    // Tested for presence, not value: empty leaves the record without a reply time, while 0 would
    // count as a measured time of 0.
    std::optional<std::int64_t> replyUs;
};

std::vector<MonitorRecord> Records(const std::vector<Heard> &heard) {
    std::vector<MonitorRecord> records;
    for (const Heard &each : heard) {
        MonitorRecord record;
        // Taken before the push, so the first record gets 0 and the next 1, the numbers pairedWith
        // refers to.
        record.sequence = records.size();
        record.role = each.role;
        record.address = each.address;
        record.frame.start = MonitorMicros(each.startUs);
        // The reply time is not worked out from these frames. A request at 200000 ends at 204000
        // and its reply starts at 225000, a gap of 21000, yet the rows give and expect 20000: the
        // sample must carry the recorded time.
        record.frame.end = record.frame.start + 4ms;
        record.cause = each.cause;
        record.pairedWith = each.pairedWith;
        if (each.replyUs)
            record.replyTime = MonitorMicros(*each.replyUs);
        records.push_back(record);
    }
    return records;
}

// "start cause reply-time", "-" without one.
QStringList Described(const std::vector<PlotSample> &samples) {
    // As text, one comparison covers the number of samples, their order and all three fields, and
    // a failure prints readably.
    QStringList lines;
    for (const PlotSample &sample : samples)
        lines << QStringLiteral("%1 %2 %3")
                     .arg(sample.monotonicUs)
                     .arg(QString::fromLatin1(CauseId(sample.cause).data()))
                     .arg(sample.replyTime ? QString::number(sample.replyTime->count())
                                           : QStringLiteral("-"));
    return lines;
}

// A request, and the sequence of its reply where one came.
Heard Request(std::uint8_t address, std::int64_t startUs, TrafficCause cause,
              std::optional<std::uint64_t> reply = std::nullopt) {
    return {FrameRole::Request, address, startUs, cause, reply, std::nullopt};
}

// A reply to the request of that sequence, and its time where it was measured.
Heard Reply(std::uint8_t address, std::int64_t startUs, TrafficCause cause, std::uint64_t request,
            std::optional<std::int64_t> replyUs = std::nullopt) {
    return {FrameRole::Reply, address, startUs, cause, request, replyUs};
}

Heard Unpaired(FrameRole role, std::uint8_t address, std::int64_t startUs, TrafficCause cause) {
    return {role, address, startUs, cause, std::nullopt, std::nullopt};
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Heard>)
Q_DECLARE_METATYPE(std::optional<std::uint8_t>)

class TestMonitorPlotSamples : public QObject {
    Q_OBJECT
private slots:
    void samples_data();
    void samples();
};

void TestMonitorPlotSamples::samples_data() {
    QTest::addColumn<std::vector<Heard>>("heard");
    QTest::addColumn<std::optional<std::uint8_t>>("slave");
    QTest::addColumn<QStringList>("expected");
    // Left empty on purpose: no slave chosen, so no record is filtered out by address.
    const std::optional<std::uint8_t> all;
    const std::optional<std::uint8_t> one(1);
    using C = TrafficCause;

    // The sample stands at the request's start, 1000, not at the reply's 25000; only the time
    // 20000 comes from the reply, found through sequence 1.
    QTest::newRow("answered: the reply's time on its request")
        << std::vector<Heard>{Request(1, 1000, C::Ok, 1), Reply(1, 25'000, C::Ok, 0, 20'000)} << one
        << QStringList{"1000 ok 20000"};
    QTest::newRow("unanswered") << std::vector<Heard>{Request(1, 5000, C::NoReply)} << one
                                << QStringList{"5000 no-reply -"};
    // Three exchanges with sequences 0 and 1, 2 and 3, 4 and 5. A reply that was refused or
    // damaged still came, so its time is kept whatever the cause.
    QTest::newRow("exception, bad CRC, wrong field keep their reply times")
        << std::vector<Heard>{Request(1, 0, C::Exception, 1),
                              Reply(1, 9000, C::Exception, 0, 5000),
                              Request(1, 100'000, C::BadCrc, 3),
                              Reply(1, 140'000, C::BadCrc, 2, 36'000),
                              Request(1, 200'000, C::WrongField, 5),
                              Reply(1, 215'000, C::WrongField, 4, 11'000)}
        << one
        << QStringList{"0 exception 5000", "100000 bad-crc 36000", "200000 wrong-field 11000"};
    QTest::newRow("reply in the request's read: no time measured")
        << std::vector<Heard>{Request(1, 1000, C::Ok, 1), Reply(1, 6000, C::Ok, 0)} << one
        << QStringList{"1000 ok -"};
    // Slave 1's request is record 2 and names record 3, numbers counted over both slaves, so
    // filtering by slave must not renumber what the pairing refers to.
    QTest::newRow("another slave's records left out")
        << std::vector<Heard>{Request(2, 0, C::Ok, 1), Reply(2, 130'000, C::Ok, 0, 120'000),
                              Request(1, 200'000, C::Ok, 3), Reply(1, 225'000, C::Ok, 2, 20'000),
                              Request(2, 300'000, C::NoReply)}
        << one << QStringList{"200000 ok 20000"};
    // The same conversation as the row above, so the two extra samples come from the empty filter
    // alone.
    QTest::newRow("every slave without one chosen")
        << std::vector<Heard>{Request(2, 0, C::Ok, 1), Reply(2, 130'000, C::Ok, 0, 120'000),
                              Request(1, 200'000, C::Ok, 3), Reply(1, 225'000, C::Ok, 2, 20'000),
                              Request(2, 300'000, C::NoReply)}
        << all << QStringList{"0 ok 120000", "200000 ok 20000", "300000 no-reply -"};
    // The noise takes sequence 1, so the reply is number 2: it has to be found by its pairing, not
    // as the next record. The orphan at 90000 gives no sample, even with every slave let through.
    QTest::newRow("noise in between, a reply to nobody")
        << std::vector<Heard>{Request(1, 0, C::Ok, 2),
                              Unpaired(FrameRole::Noise, 0, 3000, C::Noise),
                              Reply(1, 30'000, C::Ok, 0, 25'000),
                              Unpaired(FrameRole::Orphan, 1, 90'000, C::Unsolicited)}
        << all << QStringList{"0 ok 25000"};
    // No record here has sequence 77, so no request can carry this reply's time. The reply then
    // gives a sample at its own start, 40000, where a reply with its request present gives none.
    QTest::newRow("reply whose request left the store counts by itself")
        << std::vector<Heard>{Reply(1, 40'000, C::Ok, 77, 18'000), Request(1, 90'000, C::NoReply)}
        << one << QStringList{"40000 ok 18000", "90000 no-reply -"};
}

void TestMonitorPlotSamples::samples() {
    QFETCH(std::vector<Heard>, heard);
    QFETCH(std::optional<std::uint8_t>, slave);
    QFETCH(QStringList, expected);
    QCOMPARE(Described(MonitorPlotSamples(Records(heard), slave)), expected);
}

QTEST_APPLESS_MAIN(TestMonitorPlotSamples)
#include "test_monitor_plot_samples.moc"
