// Requests paired with replies and the census of a heard conversation, by tables of frames
// with their times.

#include "modbus/monitor/bus_census.h"
#include "modbus/monitor/bus_monitor.h"
#include "modbus/monitor/bus_pairing.h"
#include "modbus/monitor/echo_chain.h"
#include "modbus/monitor/frame_finder.h"
#include "modbus/monitor/frame_lengths.h"
#include "monitor_bytes.h"

#include <QStringList>
#include <QTest>

namespace {

using namespace std::chrono_literals;

constexpr MonitorMicros CharTime{1146};

// "12 F 010300000002": at 12 ms a valid frame (CRC added); B a frame whose CRC is spoilt, S and
// N raw bytes of a cut frame and of noise. A "+" after the time marks a measured gap of one
// character before it, two at most; a "=" a frame that came in the same read as the one before
// it. Every other frame came in a read of its own.
FoundFrame Parse(const QString &line, std::uint32_t read = 0) {
    const QStringList parts = line.split(u' ');
    FoundFrame frame;
    QString time = parts[0];
    if (time.endsWith(u'=')) {
        time.chop(1);
        --read;
    }
    frame.firstRead = frame.lastRead = read;
    if (time.endsWith(u'+')) {
        time.chop(1);
        frame.gapBefore = CharTime;
        frame.gapAtMost = CharTime * 2;
    }
    const QString kind = parts[1];
    const QByteArray bytes =
        kind == u"F" || kind == u"B" ? Rtu(parts[2]) : QByteArray::fromHex(parts[2].toLatin1());
    frame.bytes.assign(bytes.begin(), bytes.end());
    if (kind == u"B")
        frame.bytes.back() ^= 0x55;
    frame.kind = kind == u"F"   ? FoundKind::Frame
                 : kind == u"B" ? FoundKind::BadCrc
                 : kind == u"S" ? FoundKind::Short
                                : FoundKind::Noise;
    frame.start = std::chrono::milliseconds(time.toInt());
    frame.end = frame.start + CharTime * static_cast<int>(frame.bytes.size());
    return frame;
}

std::vector<MonitorRecord> Pair(const QStringList &frames) {
    PairingSettings settings;
    settings.replyBound = 100ms;
    settings.charTime = CharTime;
    BusPairing pairing(settings);
    std::vector<MonitorRecord> records;
    std::uint32_t read = 0;
    for (const QString &line : frames) {
        const FoundFrame frame = Parse(line, ++read);
        read = frame.lastRead;
        std::vector<MonitorRecord> more = pairing.Add(frame);
        records.insert(records.end(), more.begin(), more.end());
    }
    std::vector<MonitorRecord> rest = pairing.Finish();
    records.insert(records.end(), rest.begin(), rest.end());
    return records;
}

// "request:ok>1 reply:ok<0": role, cause and the sequence it is paired with.
QString Describe(const std::vector<MonitorRecord> &records) {
    QStringList words;
    for (const MonitorRecord &record : records) {
        QString word = QStringLiteral("%1:%2").arg(
            QLatin1String(RoleId(record.role)),
            QLatin1String(CauseId(record.cause).data(),
                          static_cast<qsizetype>(CauseId(record.cause).size())));
        if (record.pairedWith)
            word += (*record.pairedWith > record.sequence ? u'>' : u'<') +
                    QString::number(*record.pairedWith);
        if (record.pairingInDoubt)
            word += u'?';
        words << word;
    }
    return words.join(u' ');
}

// A conversation as it was on the line: a broadcast first, then requests each answered after its
// gap, every byte's stop bit at its true time.
struct Line {
    QByteArray bytes;
    std::vector<MonitorMicros> ends;
    std::vector<MonitorMicros> replyTimes; // the true ones, in order
};

Line Converse(const QList<int> &replyGapsChars) {
    Line line;
    MonitorMicros at{0};
    const auto play = [&line, &at](const QByteArray &frame, int gapChars) {
        at += CharTime * gapChars;
        for (char byte : frame) {
            at += CharTime;
            line.bytes.append(byte);
            line.ends.push_back(at);
        }
    };
    play(Rtu("000600010003"), 0);
    for (int gap : replyGapsChars) {
        play(Rtu("010300000002"), 40);
        play(Rtu("0103040001000A"), gap);
        line.replyTimes.push_back(CharTime * gap);
    }
    return line;
}

// An adapter hands the bytes over when its packet is full (at once) or when its latency timer,
// started by the first byte, runs out.
struct Adapter {
    std::size_t packet = 0; // 0: no packet limit
    MonitorMicros latency{0};
};

struct Read {
    MonitorMicros arrived;
    QByteArray bytes;
};

std::vector<Read> Reads(const Line &line, const Adapter &adapter) {
    std::vector<Read> reads;
    const std::size_t packet = adapter.packet > 0 ? adapter.packet : SIZE_MAX;
    for (std::size_t first = 0; first < line.ends.size();) {
        const MonitorMicros timer = line.ends[first] + adapter.latency;
        std::size_t last = first + 1; // one past
        while (last < line.ends.size() && last - first < packet && line.ends[last] <= timer)
            ++last;
        const MonitorMicros arrived = last - first == packet ? line.ends[last - 1] : timer;
        reads.push_back({arrived, line.bytes.mid(static_cast<qsizetype>(first),
                                                 static_cast<qsizetype>(last - first))});
        first = last;
    }
    return reads;
}

// The replies the finder and the pairing make of the line as the adapter hands it over.
std::vector<MonitorRecord> HeardReplies(const Line &line, const Adapter &adapter) {
    FinderSettings finding;
    finding.charTime = CharTime;
    finding.readLatency = adapter.latency;
    finding.burstSize = adapter.packet;
    FrameFinder finder(finding);
    PairingSettings pairingSettings;
    pairingSettings.charTime = CharTime;
    BusPairing pairing(pairingSettings);
    std::vector<MonitorRecord> replies;
    const auto pair = [&](const std::vector<FoundFrame> &found) {
        for (const FoundFrame &frame : found)
            for (const MonitorRecord &record : pairing.Add(frame))
                if (record.role == FrameRole::Reply)
                    replies.push_back(record);
    };
    for (const Read &read : Reads(line, adapter))
        pair(finder.Feed(read.arrived, AsSpan(read.bytes)));
    pair(finder.Finish());
    for (const MonitorRecord &record : pairing.Finish())
        if (record.role == FrameRole::Reply)
            replies.push_back(record);
    return replies;
}

} // namespace

Q_DECLARE_METATYPE(Adapter)

class TestBusPairing : public QObject {
    Q_OBJECT
private slots:
    void pairing_data();
    void pairing();
    void recordsComeOutInLineOrder();
    void idleEndsTheWaitForAReply();
    void census();
    void replyTimesAreTold_data();
    void replyTimesAreTold();
    void censusKeepsUnmeasuredTimesApart();
    void readChain_data();
    void readChain();
    void doubtKeepsTimesOutOfTheCensus();
    void cutExceptionCountsNoCode();
    void stopLeavesTheWaitingRequestStopped_data();
    void stopLeavesTheWaitingRequestStopped();
    void boundHoldsOnALineThatNeverFallsSilent();
};

void TestBusPairing::pairing_data() {
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QString>("expected");

    const QString read = QStringLiteral("010300000002");
    const QString reply = QStringLiteral("0103040001000A");
    const QString write = QStringLiteral("020600100123");

    QTest::newRow("read answered")
        << QStringList{"0 F " + read, "15 F " + reply} << "request:ok>1 reply:ok<0";
    QTest::newRow("06h echo is the reply, by order")
        << QStringList{"0 F " + write, "12 F " + write} << "request:ok>1 reply:ok<0";
    QTest::newRow("06h repeated after no reply")
        << QStringList{"0 F " + write, "300 F " + write, "312 F " + write}
        << "request:no-reply request:ok>2 reply:ok<1";
    QTest::newRow("06h reply with another value")
        << QStringList{"0 F " + write, "12 F 020600100124"}
        << "request:wrong-field>1 reply:wrong-field<0";
    QTest::newRow("next request before any reply")
        << QStringList{"0 F " + read, "50 F " + write, "62 F " + write}
        << "request:no-reply request:ok>2 reply:ok<1";
    QTest::newRow("exception") << QStringList{"0 F " + read, "15 F 018302"}
                               << "request:exception>1 reply:exception<0";
    QTest::newRow("reply with a bad CRC")
        << QStringList{"0 F " + read, "15 B " + reply} << "request:bad-crc>1 reply:bad-crc<0";
    QTest::newRow("reply cut short") << QStringList{"0 F " + read, "15 S 01030400"}
                                     << "request:short-reply>1 reply:short-reply<0";
    QTest::newRow("reply from another slave is an orphan")
        << QStringList{"0 F " + read, "15 F 0203040001000A"}
        << "request:no-reply orphan:unsolicited";
    QTest::newRow("reply after the bound is an orphan")
        << QStringList{"0 F " + read, "150 F " + reply} << "request:no-reply orphan:unsolicited";
    QTest::newRow("byte count disagrees") << QStringList{"0 F " + read, "15 F 010302000A"}
                                          << "request:wrong-field>1 reply:wrong-field<0";
    QTest::newRow("noise keeps the request waiting")
        << QStringList{"0 F " + read, "10 N FF00", "15 F " + reply}
        << "request:ok>2 noise:noise reply:ok<0";
    QTest::newRow("broadcast expects no reply")
        << QStringList{"0 F 000600100123", "20 F " + read, "35 F " + reply}
        << "request:ok request:ok>2 reply:ok<1";
    QTest::newRow("write multiple echoes start and quantity")
        << QStringList{"0 F 01100000000204000A000B", "15 F 011000000002"}
        << "request:ok>1 reply:ok<0";
    QTest::newRow("01h reply of three bytes, same length as a request")
        << QStringList{"0 F 010100000014", "15 F 010103FF0F01"} << "request:ok>1 reply:ok<0";

    // A master's retry equals the request, and so does the reply to either: copies are read
    // as a whole once something else or the bound ends them.
    QTest::newRow("06h retry within the bound, then the echo: both readings fit")
        << QStringList{"0 F " + write, "60 F " + write, "70 F " + write}
        << "request:no-reply? request:ok>2? reply:ok<1?";
    QTest::newRow("06h echo, then the same request again unanswered: told the same way")
        << QStringList{"0 F " + write, "10 F " + write, "70 F " + write}
        << "request:ok>1? reply:ok<0? request:no-reply?";
    QTest::newRow("06h retry within the bound, echo, then another request")
        << QStringList{"0 F " + write, "60 F " + write, "70 F " + write, "90 F " + read,
                       "105 F " + reply}
        << "request:no-reply? request:ok>2? reply:ok<1? request:ok>4 reply:ok<3";
    QTest::newRow("four copies: two answered writes")
        << QStringList{"0 F " + write, "12 F " + write, "50 F " + write, "62 F " + write}
        << "request:ok>1 reply:ok<0 request:ok>3 reply:ok<2";
    QTest::newRow("three copies, the first two farther apart than the bound")
        << QStringList{"0 F " + write, "150 F " + write, "160 F " + write}
        << "request:no-reply request:ok>2 reply:ok<1";
    QTest::newRow("05h retry then echo")
        << QStringList{"0 F 01050010FF00", "60 F 01050010FF00", "70 F 01050010FF00"}
        << "request:no-reply? request:ok>2? reply:ok<1?";
    QTest::newRow("08h echo, by order")
        << QStringList{"0 F 010800000000", "12 F 010800000000"} << "request:ok>1 reply:ok<0";
    QTest::newRow("06h copy, then an exception answers the copy")
        << QStringList{"0 F " + write, "60 F " + write, "70 F 028602"}
        << "request:no-reply request:exception>2 reply:exception<1";
    // 01 83 41 81: an exception cut after its code's place; the 41 is a CRC byte.
    QTest::newRow("exception cut short has no code") << QStringList{"0 F " + read, "15 S 01834181"}
                                                     << "request:short-reply>1 reply:short-reply<0";
}

void TestBusPairing::pairing() {
    QFETCH(QStringList, frames);
    QFETCH(QString, expected);
    QCOMPARE(Describe(Pair(frames)), expected);
}

// A frame heard after a waiting request is held back with it, so records leave in line order.
void TestBusPairing::recordsComeOutInLineOrder() {
    const std::vector<MonitorRecord> records =
        Pair({"0 F 010300000002", "5 N FF", "15 F 0103040001000A", "40 F 020600100123"});
    QCOMPARE(records.size(), std::size_t{4});
    for (std::size_t i = 0; i < records.size(); ++i)
        QCOMPARE(records[i].sequence, i);
    QCOMPARE(*records[2].replyTime, 15ms - CharTime * 8);
}

void TestBusPairing::idleEndsTheWaitForAReply() {
    PairingSettings settings;
    settings.replyBound = 100ms;
    BusPairing pairing(settings);
    QVERIFY(pairing.Add(Parse("0 F 010300000002")).empty());
    QVERIFY(pairing.Idle(50ms).empty());
    const std::vector<MonitorRecord> late = pairing.Idle(150ms);
    QCOMPARE(late.size(), std::size_t{1});
    QCOMPARE(late[0].cause, TrafficCause::NoReply);
}

void TestBusPairing::census() {
    BusCensus census;
    const QStringList frames{
        "0 F 010300000002",   "15 F 0103040001000A", // reply time 15 ms - 8 chars
        "40+ F 010300100002", "60 F 0103040001000A", // a gap of one character
        "100 F 010300200002", "120 F 018302",        // exception 02
        "200 F 020600100123", "400 F 010300000002",  "410 B 0103040001000A", "500 N FFFF00"};
    for (const MonitorRecord &record : Pair(frames))
        census.Add(record);
    const SlaveCensus &one = census.Slaves().at(1);
    QCOMPARE(one.requests, std::size_t{4});
    QCOMPARE(one.replies, std::size_t{4});
    QCOMPARE(one.crcErrors, std::size_t{1});
    QCOMPARE(one.exceptions.at(2), std::size_t{1});
    QCOMPARE(one.functions, (std::set<std::uint8_t>{0x03}));
    QCOMPARE(one.registers, (std::set<std::uint16_t>{0x0000, 0x0010, 0x0020}));
    const SlaveCensus &two = census.Slaves().at(2);
    QCOMPARE(two.requests, std::size_t{1});
    QCOMPARE(two.noReplies, std::size_t{1});
    QCOMPARE(census.NoiseBytes(), std::size_t{3});
    QCOMPARE(census.Master().gapsMeasured, std::size_t{1});
    QCOMPARE(census.Master().shortGaps, std::size_t{1});
    const std::optional<TimeFigures> times = one.replyTimes.Figures();
    QVERIFY(times);
    QCOMPARE(times->count, std::size_t{4});
    QCOMPARE(times->min, 10ms - CharTime * 8);
    QCOMPARE(times->max, 20ms - CharTime * 8);
    QCOMPARE(times->median, 15ms - CharTime * 8); // nearest rank of 4: the second
}

void TestBusPairing::replyTimesAreTold_data() {
    QTest::addColumn<Adapter>("adapter");
    QTest::addColumn<QList<int>>("gapsChars"); // before each reply
    QTest::addColumn<QString>("told");         // per reply: M measured, B bounded only
    const QList<int> gaps{3, 5, 10, 30};
    // The timer started by a request's first byte runs 16 ms: 14 characters at 9600 baud.
    QTest::newRow("same read behind a 16 ms timer, separate reads after it")
        << Adapter{64, 16ms} << gaps << "B B M M";
    QTest::newRow("full packets of 8: every request ends a read")
        << Adapter{8, 16ms} << gaps << "M M M M";
    QTest::newRow("reads of one byte") << Adapter{1, 16ms} << gaps << "M M M M";
    QTest::newRow("a full packet of 12: the request and the reply's head")
        << Adapter{12, 16ms} << QList<int>{1, 2, 10, 30} << "B B M M";
    // The timer started by the broadcast takes in the first transaction, the next read two
    // whole transactions and the third request.
    QTest::newRow("whole transactions in one read behind a 100 ms timer")
        << Adapter{0, 100ms} << QList<int>{3, 10, 30} << "B B M";
    QTest::newRow("no latency at all: every read as it came")
        << Adapter{0, 0ms} << gaps << "M M M M";
}

// A measured time lies within its uncertainty of the true one; a bound is never below the true
// time; a reply in the read of its request is never given a time.
void TestBusPairing::replyTimesAreTold() {
    QFETCH(Adapter, adapter);
    QFETCH(QList<int>, gapsChars);
    QFETCH(QString, told);
    const Line line = Converse(gapsChars);
    const std::vector<MonitorRecord> replies = HeardReplies(line, adapter);
    QCOMPARE(replies.size(), line.replyTimes.size());
    QStringList kinds;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const MonitorRecord &reply = replies[i];
        const MonitorMicros truth = line.replyTimes[i];
        const QString at = QStringLiteral("reply %1, true %2 us").arg(i).arg(truth.count());
        QVERIFY2(reply.replyTime.has_value() != reply.replyTimeAtMost.has_value(), qPrintable(at));
        if (reply.replyTime) {
            kinds << QStringLiteral("M");
            QVERIFY2(reply.replyTimeUncertainty, qPrintable(at));
            const auto off = std::chrono::abs(*reply.replyTime - truth);
            QVERIFY2(off <= *reply.replyTimeUncertainty,
                     qPrintable(at + QStringLiteral(": measured %1 us, uncertain by %2 us")
                                         .arg(reply.replyTime->count())
                                         .arg(reply.replyTimeUncertainty->count())));
        } else {
            kinds << QStringLiteral("B");
            QVERIFY2(
                *reply.replyTimeAtMost >= truth,
                qPrintable(at +
                           QStringLiteral(": at most %1 us").arg(reply.replyTimeAtMost->count())));
            // And a bound that says something: no more than the read's latency and the bytes.
            QVERIFY2(*reply.replyTimeAtMost <= adapter.latency + CharTime * 30, qPrintable(at));
        }
    }
    QCOMPARE(kinds.join(u' '), told);
}

// Figures over measured times only; the others counted with the bound that holds for each.
void TestBusPairing::censusKeepsUnmeasuredTimesApart() {
    const Line line = Converse({3, 5, 10, 30});
    BusCensus census;
    std::optional<MonitorMicros> largestBound;
    for (const MonitorRecord &reply : HeardReplies(line, Adapter{64, 16ms})) {
        census.Add(reply);
        if (reply.replyTimeAtMost)
            largestBound =
                std::max(largestBound.value_or(*reply.replyTimeAtMost), *reply.replyTimeAtMost);
    }
    const SlaveCensus &slave = census.Slaves().at(1);
    QCOMPARE(slave.replies, std::size_t{4});
    QCOMPARE(slave.unmeasuredTimes.Count(), std::size_t{2});
    QVERIFY(largestBound);
    QCOMPARE(slave.unmeasuredTimes.AtMost(), largestBound);
    const std::optional<TimeFigures> figures = slave.replyTimes.Figures();
    QVERIFY(figures);
    QCOMPARE(figures->count, std::size_t{2});
    QVERIFY(figures->min > CharTime * 5); // no zero of a reply that was only bounded

    // A reply that nothing bounds leaves no bound for all.
    BusCensus unbounded;
    MonitorRecord reply;
    reply.role = FrameRole::Reply;
    reply.address = 1;
    unbounded.Add(reply);
    QCOMPARE(unbounded.Slaves().at(1).unmeasuredTimes.Count(), std::size_t{1});
    QVERIFY(!unbounded.Slaves().at(1).unmeasuredTimes.AtMost());
}

void TestBusPairing::readChain_data() {
    QTest::addColumn<QList<int>>("startsMs"); // each copy lasts 8 ms
    QTest::addColumn<QString>("expected");    // A answered, R reply, U unanswered; ? in doubt
    QTest::newRow("one copy") << QList<int>{0} << "U";
    QTest::newRow("request and echo") << QList<int>{0, 10} << "AR";
    QTest::newRow("retry and echo, or echo and unanswered") << QList<int>{0, 60, 70} << "UAR?";
    QTest::newRow("echo and unanswered, told by the shorter reply")
        << QList<int>{0, 10, 70} << "ARU?";
    QTest::newRow("echo past the bound") << QList<int>{0, 150} << "UU";
    QTest::newRow("retry past the bound, then its echo") << QList<int>{0, 150, 160} << "UAR";
    QTest::newRow("two answered writes") << QList<int>{0, 10, 50, 60} << "ARAR";
    QTest::newRow("five copies") << QList<int>{0, 10, 50, 60, 95} << "ARARU?";
}

void TestBusPairing::readChain() {
    QFETCH(QList<int>, startsMs);
    QFETCH(QString, expected);
    std::vector<CopyTimes> copies;
    for (int start : startsMs)
        copies.push_back({std::chrono::milliseconds(start), std::chrono::milliseconds(start + 8)});
    const ChainReading reading = ReadChain(copies, 100ms);
    QString told;
    for (CopyPart part : reading.parts)
        told += part == CopyPart::Answered ? u'A' : part == CopyPart::Reply ? u'R' : u'U';
    if (reading.inDoubt)
        told += u'?';
    QCOMPARE(told, expected);
}

// A reply whose copy may have answered another is counted, its time is not.
void TestBusPairing::doubtKeepsTimesOutOfTheCensus() {
    const QString write = QStringLiteral("020600100123");
    BusCensus census;
    for (const MonitorRecord &record : Pair({"0 F " + write, "60 F " + write, "70 F " + write,
                                             "200 F " + write, "212 F " + write}))
        census.Add(record);
    const SlaveCensus &two = census.Slaves().at(2);
    QCOMPARE(two.requests, std::size_t{3});
    QCOMPARE(two.replies, std::size_t{2});
    QCOMPARE(two.noReplies, std::size_t{1});
    QCOMPARE(two.timesInDoubt, std::size_t{1});
    const std::optional<TimeFigures> times = two.replyTimes.Figures();
    QVERIFY(times);
    QCOMPARE(times->count, std::size_t{1}); // the write at 200 ms only
}

void TestBusPairing::cutExceptionCountsNoCode() {
    BusCensus census;
    for (const MonitorRecord &record : Pair({"0 F 010300000002", "15 S 01834181"}))
        census.Add(record);
    const SlaveCensus &one = census.Slaves().at(1);
    QVERIFY(one.exceptions.empty());
    QCOMPARE(one.shortReplies, std::size_t{1});
}

void TestBusPairing::stopLeavesTheWaitingRequestStopped_data() {
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<int>("stopMs");
    QTest::addColumn<QString>("expected");
    const QString read = QStringLiteral("010300000002");
    const QString write = QStringLiteral("020600100123");
    QTest::newRow("stopped within the bound")
        << QStringList{"0 F " + read} << 50 << "request:stopped";
    QTest::newRow("stopped past the bound")
        << QStringList{"0 F " + read} << 500 << "request:no-reply";
    QTest::newRow("06h and its echo, then stopped")
        << QStringList{"0 F " + write, "12 F " + write} << 50 << "request:ok>1 reply:ok<0";
    QTest::newRow("06h, a copy within the bound, stopped")
        << QStringList{"0 F " + write, "60 F " + write, "70 F " + write} << 90
        << "request:no-reply? request:ok>2? reply:ok<1?";
    QTest::newRow("an unanswered request, then another, stopped")
        << QStringList{"0 F " + read, "50 F " + write} << 70 << "request:no-reply request:stopped";
}

void TestBusPairing::stopLeavesTheWaitingRequestStopped() {
    QFETCH(QStringList, frames);
    QFETCH(int, stopMs);
    QFETCH(QString, expected);
    PairingSettings settings;
    settings.replyBound = 100ms;
    settings.charTime = CharTime;
    BusPairing pairing(settings);
    std::vector<MonitorRecord> records;
    std::uint32_t read = 0;
    for (const QString &line : frames) {
        const std::vector<MonitorRecord> more = pairing.Add(Parse(line, ++read));
        records.insert(records.end(), more.begin(), more.end());
    }
    const std::vector<MonitorRecord> rest = pairing.Stop(std::chrono::milliseconds(stopMs));
    records.insert(records.end(), rest.begin(), rest.end());
    QCOMPARE(Describe(records), expected);
    BusCensus census;
    for (const MonitorRecord &record : records)
        census.Add(record);
    std::size_t stopped = 0;
    for (const auto &[address, slave] : census.Slaves())
        stopped += slave.stopped;
    QCOMPARE(stopped, static_cast<std::size_t>(expected.count(QStringLiteral("stopped"))));
}

// A request, then frame heads and stray bytes at line rate with no silence: the request's
// no-reply comes once the bound has passed, and what the monitor holds stays bounded.
void TestBusPairing::boundHoldsOnALineThatNeverFallsSilent() {
    MonitorSettings settings;
    settings.line = {9600, ParityCode::None, 8, 1};
    settings.readLatency = 16ms;
    settings.replyBound = 200ms;
    BusMonitor monitor(settings);
    const MonitorMicros charTime = CharacterTime(settings.line);
    const QByteArray request = Rtu("010300000002");
    MonitorMicros clock = charTime * request.size();
    QVERIFY(monitor.Feed(clock, AsSpan(request)).empty());
    QByteArray flood;
    for (int i = 0; i < 8; ++i)
        flood += QByteArray::fromHex("0110") + QByteArray(1, static_cast<char>(0x30 + i));
    std::optional<MonitorMicros> toldAt;
    std::size_t records = 0;
    for (int i = 0; i < 3000; ++i) {
        clock += charTime * flood.size();
        for (const MonitorRecord &record : monitor.Feed(clock, AsSpan(flood))) {
            ++records;
            if (record.role == FrameRole::Request && record.cause == TrafficCause::NoReply)
                toldAt = clock;
        }
        if (i % 10 == 0)
            records += monitor.Idle(clock).size();
    }
    QVERIFY2(toldAt, "no no-reply while the line never fell silent");
    // The bound, the latency and the longest a stretch of bytes is held.
    QVERIFY2(*toldAt <= 200ms + 16ms + charTime * 2 * MaxRtuFrame,
             qPrintable(QString::number(toldAt->count())));
    QVERIFY(records > 100); // the flood is told as it goes, not held behind the request
}

QTEST_GUILESS_MAIN(TestBusPairing)
#include "test_bus_pairing.moc"
