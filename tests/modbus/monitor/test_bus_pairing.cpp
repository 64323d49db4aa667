// Requests paired with replies and the census of a heard conversation, by tables of frames
// with their times.

#include "modbus/monitor/bus_census.h"
#include "modbus/monitor/bus_pairing.h"
#include "monitor_bytes.h"

#include <QStringList>
#include <QTest>

namespace {

using namespace std::chrono_literals;

constexpr MonitorMicros CharTime{1146};

// "12 F 010300000002": at 12 ms a valid frame (CRC added); B a frame whose CRC is spoilt, S and
// N raw bytes of a cut frame and of noise. A "+" after the time marks a measured gap of one
// character before it, two at most.
FoundFrame Parse(const QString &line) {
    const QStringList parts = line.split(u' ');
    FoundFrame frame;
    QString time = parts[0];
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
    for (const QString &line : frames) {
        std::vector<MonitorRecord> more = pairing.Add(Parse(line));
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
        words << word;
    }
    return words.join(u' ');
}

} // namespace

class TestBusPairing : public QObject {
    Q_OBJECT
private slots:
    void pairing_data();
    void pairing();
    void recordsComeOutInLineOrder();
    void idleEndsTheWaitForAReply();
    void census();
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
        << "request:ok>2 noise:line-errors reply:ok<0";
    QTest::newRow("broadcast expects no reply")
        << QStringList{"0 F 000600100123", "20 F " + read, "35 F " + reply}
        << "request:ok request:ok>2 reply:ok<1";
    QTest::newRow("write multiple echoes start and quantity")
        << QStringList{"0 F 01100000000204000A000B", "15 F 011000000002"}
        << "request:ok>1 reply:ok<0";
    QTest::newRow("01h reply of three bytes, same length as a request")
        << QStringList{"0 F 010100000014", "15 F 010103FF0F01"} << "request:ok>1 reply:ok<0";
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

QTEST_GUILESS_MAIN(TestBusPairing)
#include "test_bus_pairing.moc"
