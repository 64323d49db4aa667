// Frames found by length and CRC in what a monitor hears: whole conversations cut into reads of
// every size a USB adapter delivers, with and without silences, with faults among the frames.

#include "modbus/monitor/frame_finder.h"
#include "modbus/monitor/frame_lengths.h"
#include "monitor_bytes.h"

#include <QStringList>
#include <QTest>

namespace {

using namespace std::chrono_literals;

constexpr MonitorMicros CharTime{1146}; // 9600 baud, 8N1

QString KindLetter(FoundKind kind) {
    switch (kind) {
    case FoundKind::Frame:
        return QStringLiteral("F");
    case FoundKind::BadCrc:
        return QStringLiteral("B");
    case FoundKind::Short:
        return QStringLiteral("S");
    case FoundKind::Noise:
        break;
    }
    return QStringLiteral("N");
}

// "F8 N1 B7": each found record's kind and length.
QString Describe(const std::vector<FoundFrame> &found) {
    QStringList words;
    for (const FoundFrame &frame : found)
        words << KindLetter(frame.kind) + QString::number(frame.bytes.size());
    return words.join(u' ');
}

// A stream played onto the line at the baud rate, a silence of 25 ms (certain despite a 16 ms
// latency) before every byte index in silences, and handed over in reads of chunk bytes as an
// adapter would: a read returns when it is full or a silence begins.
std::vector<FoundFrame> Hear(const QByteArray &stream, int chunk, const QList<int> &silences,
                             FinderSettings settings, MonitorMicros silence = 25ms) {
    FrameFinder finder(settings);
    std::vector<FoundFrame> found;
    auto take = [&found](std::vector<FoundFrame> more) {
        found.insert(found.end(), more.begin(), more.end());
    };
    MonitorMicros clock{0};
    QByteArray read;
    for (int i = 0; i < stream.size(); ++i) {
        if (silences.contains(i)) {
            if (!read.isEmpty())
                take(finder.Feed(clock, AsSpan(read)));
            read.clear();
            clock += silence;
            take(finder.Idle(clock));
        }
        clock += settings.charTime;
        read.append(stream[i]);
        if (read.size() == chunk) {
            take(finder.Feed(clock, AsSpan(read)));
            read.clear();
        }
    }
    if (!read.isEmpty())
        take(finder.Feed(clock, AsSpan(read)));
    take(finder.Idle(clock + 30ms));
    take(finder.Finish());
    return found;
}

} // namespace

class TestFrameFinder : public QObject {
    Q_OBJECT
private slots:
    void lengths_data();
    void lengths();
    void conversations_data();
    void conversations();
    void timesCarryTheirUncertainty();
    void aFrameInsideAFullPacketIsNotTimedByItsEnd();
    void gapsAreMeasuredOnlyAcrossReads();
    void gapsAreBoundedByTheReadLatency();
    void lateReadsDoNotCutFrames_data();
    void lateReadsDoNotCutFrames();
    void stampsNeverGoBackwards();
    void heldBytesAreBounded();
};

void TestFrameFinder::lengths_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<bool>("needMore");

    QTest::newRow("03 before its byte count") << "0103" << QList<int>{8} << true;
    QTest::newRow("03 request or reply") << "010304" << QList<int>{8, 9} << false;
    QTest::newRow("01 odd byte count") << "010103" << QList<int>{8} << false;
    QTest::newRow("06 request and its echo") << "0106" << QList<int>{8} << false;
    QTest::newRow("10 before its byte count") << "011000000002" << QList<int>{8} << true;
    QTest::newRow("10 with byte count 4") << "01100000000204" << QList<int>{8, 13} << false;
    QTest::newRow("0F with byte count 2") << "010F0000000A02" << QList<int>{8, 11} << false;
    QTest::newRow("17 reply only known") << "011704" << QList<int>{9} << true;
    QTest::newRow("17 both known") << "0117040000020000000104" << QList<int>{9, 17} << false;
    QTest::newRow("08 diagnostics") << "0108" << QList<int>{8} << false;
    QTest::newRow("exception") << "0183" << QList<int>{5} << false;
    QTest::newRow("2B request, reply header missing") << "012B0E" << QList<int>{7} << true;
    QTest::newRow("2B reply, two objects")
        << "012B0E0101000002000341424301024142" << QList<int>{7, 19} << false;
    QTest::newRow("2B other MEI type") << "012B0D" << QList<int>{} << false;
    QTest::newRow("unknown function") << "0141" << QList<int>{} << false;
    QTest::newRow("address above 247") << "F803" << QList<int>{} << false;
    QTest::newRow("broadcast") << "0006" << QList<int>{8} << false;
}

void TestFrameFinder::lengths() {
    QFETCH(QString, start);
    QFETCH(QList<int>, lengths);
    QFETCH(bool, needMore);
    const FrameLengths found = CandidateLengths(Hex(start));
    QList<int> got;
    for (std::size_t length : found.Lengths())
        got << static_cast<int>(length);
    QCOMPARE(got, lengths);
    QCOMPARE(found.needMore, needMore);
}

void TestFrameFinder::conversations_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QList<int>>("silences");
    QTest::addColumn<QString>("expected");

    const QByteArray read = Rtu("010300000002");
    const QByteArray reply = Rtu("0103040001000A");
    const QByteArray write = Rtu("020600100123");
    const QByteArray exception = Rtu("028302");
    // 03h reply of 80 registers: 165 bytes, the reply field monitors cut into pieces.
    QString values;
    for (int i = 0; i < 80; ++i)
        values += QStringLiteral("%1").arg(i, 4, 16, QLatin1Char('0'));
    const QByteArray bigRead = Rtu("010300000050");
    const QByteArray bigReply = Rtu("0103A0" + values);
    QByteArray badCrc = reply;
    badCrc[badCrc.size() - 1] = static_cast<char>(badCrc.back() ^ 0x55);
    const QByteArray cut = reply.left(5);
    const QByteArray ident = Rtu("012B0E0100");
    const QByteArray identReply = Rtu("012B0E0101000002000341424301024142");
    const QByteArray rw = Rtu("0117000000020000000104000A000B");
    const QByteArray rwReply = Rtu("0117040001000A");
    const QByteArray coils = Rtu("010F0000000A02FF03");
    const QByteArray coilsReply = Rtu("010F0000000A");
    const QByteArray diag = Rtu("010800000000");

    const QByteArray conversation = read + reply + write + write + read + exception;
    const QString conversationFound = QStringLiteral("F8 F9 F8 F8 F8 F5");
    for (int chunk : {1, 32, 62, 64, 1000}) {
        QTest::addRow("zero-gap conversation in reads of %d", chunk)
            << conversation << chunk << QList<int>{} << conversationFound;
        QTest::addRow("165-byte reply in reads of %d", chunk)
            << bigRead + bigReply << chunk << QList<int>{8} << QStringLiteral("F8 F165");
    }
    QTest::newRow("06h echo in the same read as its request")
        << write + write << 1000 << QList<int>{} << QStringLiteral("F8 F8");
    QTest::newRow("noise byte between frames")
        << read + QByteArray(1, '\xFF') + reply << 64 << QList<int>{} << "F8 N1 F9";
    QTest::newRow("noise bytes before the first frame")
        << QByteArray::fromHex("00FFFE") + read << 1 << QList<int>{} << "N3 F8";
    QTest::newRow("bad CRC then silence")
        << read + badCrc + read << 32 << QList<int>{8, 17} << "F8 B9 F8";
    QTest::newRow("bad CRC, no gap after it")
        << read + badCrc + read << 32 << QList<int>{} << "F8 B9 F8";
    QTest::newRow("reply cut short by a silence")
        << read + cut + read << 1 << QList<int>{8, 13} << "F8 S5 F8";
    QTest::newRow("reply cut short at the end") << read + cut << 64 << QList<int>{} << "F8 S5";
    QTest::newRow("device identification") << ident + identReply << 62 << QList<int>{} << "F7 F19";
    QTest::newRow("read/write multiple") << rw + rwReply << 1 << QList<int>{} << "F17 F9";
    QTest::newRow("write coils") << coils + coilsReply << 32 << QList<int>{} << "F11 F8";
    // The first eight bytes of this reply have a valid CRC as a read request, of 32231
    // registers: the whole reply is the frame, whether its last byte comes later or not.
    const QByteArray chanceReply = QByteArray::fromHex("020304EA7DE7042700");
    QTest::newRow("CRC matching by chance inside a reply, in one read")
        << Rtu("020300000002") + chanceReply << 1000 << QList<int>{} << "F8 F9";
    QTest::newRow("CRC matching by chance inside a reply, byte by byte")
        << Rtu("020300000002") + chanceReply << 1 << QList<int>{} << "F8 F9";
    QTest::newRow("diagnostics echo") << diag + diag << 3 << QList<int>{8} << "F8 F8";
    // A late read looks like a silence: it does not cut a frame whose CRC matches.
    QTest::newRow("silence inside a valid frame, reads of 1")
        << read + reply << 1 << QList<int>{12} << "F8 F9";
    QTest::newRow("silences split what is left behind")
        << read + cut + QByteArray(1, '\xFF') + badCrc + read << 1 << QList<int>{13, 14}
        << "F8 S5 N1 B9 F8";
}

void TestFrameFinder::conversations() {
    QFETCH(QByteArray, stream);
    QFETCH(int, chunk);
    QFETCH(QList<int>, silences);
    QFETCH(QString, expected);
    FinderSettings settings;
    settings.charTime = CharTime;
    settings.readLatency = 16ms; // a USB adapter's latency timer
    settings.burstSize = 64;
    QCOMPARE(Describe(Hear(stream, chunk, silences, settings)), expected);
}

// A read that is no full burst may have waited for the latency timer; a full one left at once.
void TestFrameFinder::timesCarryTheirUncertainty() {
    FinderSettings settings;
    settings.charTime = CharTime;
    settings.readLatency = 16ms;
    settings.burstSize = 8;
    FrameFinder finder(settings);
    const QByteArray read = Rtu("010300000002");
    const std::vector<FoundFrame> full = finder.Feed(100ms, AsSpan(read));
    QCOMPARE(full.size(), std::size_t{1});
    QCOMPARE(full[0].end, MonitorMicros{100ms});
    QCOMPARE(full[0].start, MonitorMicros{100ms} - CharTime * 8);
    QCOMPARE(full[0].uncertainty, CharTime + 1ms);
    const QByteArray exception = Rtu("018302");
    const std::vector<FoundFrame> partial = finder.Feed(200ms, AsSpan(exception));
    QCOMPARE(partial.size(), std::size_t{1});
    QCOMPARE(partial[0].uncertainty, CharTime + 16ms);
}

// A full packet that holds a frame, a silence and the head of the next: the packet left when
// its last byte came, but the first frame may have ended up to the latency before that.
void TestFrameFinder::aFrameInsideAFullPacketIsNotTimedByItsEnd() {
    FinderSettings settings;
    settings.charTime = CharTime;
    settings.readLatency = 16ms;
    settings.burstSize = 12;
    FrameFinder finder(settings);
    const QByteArray request = Rtu("010300000002");
    const QByteArray next = Rtu("020300100001");
    const QByteArray packet = request + next.left(4);
    const std::vector<FoundFrame> first = finder.Feed(100ms, AsSpan(packet));
    QCOMPARE(first.size(), std::size_t{1});
    QCOMPARE(first[0].uncertainty, CharTime + 16ms);
    const std::vector<FoundFrame> second = finder.Feed(130ms, AsSpan(next.mid(4)));
    QCOMPARE(second.size(), std::size_t{1});
    QCOMPARE(second[0].uncertainty, CharTime + 16ms);
}

void TestFrameFinder::gapsAreMeasuredOnlyAcrossReads() {
    FinderSettings settings;
    settings.charTime = CharTime;
    FrameFinder finder(settings);
    const QByteArray read = Rtu("010300000002");
    const QByteArray exception = Rtu("018302");
    std::vector<FoundFrame> found = finder.Feed(10ms, AsSpan(read + exception));
    QCOMPARE(found.size(), std::size_t{2});
    QVERIFY(!found[1].gapBefore); // one read: the gap cannot be told
    QVERIFY(!found[1].gapAtMost); // nor bounded, before anything came earlier
    found = finder.Feed(10ms + CharTime * 10, AsSpan(read));
    QCOMPARE(found.size(), std::size_t{1});
    QVERIFY(found[0].gapBefore);
    QCOMPARE(*found[0].gapBefore, CharTime * 2);
    QCOMPARE(*found[0].gapAtMost, CharTime * 2); // no read latency
    // A reply and the next request in one read: the bytes came after the read before it.
    found = finder.Feed(10ms + CharTime * 30, AsSpan(exception + read));
    QCOMPARE(found.size(), std::size_t{2});
    QVERIFY(!found[1].gapBefore);
    QCOMPARE(*found[1].gapAtMost, CharTime * 12); // from the read before to the request
}

// Behind a 16 ms latency a silence of one character cannot be told from one of 15.
void TestFrameFinder::gapsAreBoundedByTheReadLatency() {
    FinderSettings settings;
    settings.charTime = CharTime;
    settings.readLatency = 16ms;
    FrameFinder finder(settings);
    const QByteArray read = Rtu("010300000002");
    QCOMPARE(finder.Feed(10ms, AsSpan(read)).size(), std::size_t{1});
    const std::vector<FoundFrame> found = finder.Feed(10ms + CharTime * 9, AsSpan(read));
    QCOMPARE(found.size(), std::size_t{1});
    QCOMPARE(*found[0].gapBefore, CharTime * 1);
    QCOMPARE(*found[0].gapAtMost, CharTime * 1 + 16ms);
}

void TestFrameFinder::lateReadsDoNotCutFrames_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QList<int>>("silences");
    QTest::addColumn<int>("silenceMs");
    QTest::addColumn<QString>("expected");
    const QByteArray read = Rtu("010300000002");
    QByteArray badCrc = Rtu("0103040001000A");
    badCrc[badCrc.size() - 1] = static_cast<char>(badCrc.back() ^ 0x55);
    QByteArray badException = Rtu("018302");
    badException[4] = static_cast<char>(badException[4] ^ 0x0F);
    const QByteArray noise = QByteArray::fromHex("FFFEFDFC");
    // A read 25 ms late behind a 16 ms latency looks like a silence of 9 ms: certain by the
    // latency stated, yet only a late read.
    for (int chunk : {1, 32, 64}) {
        QTest::addRow("bad CRC split by a late read, reads of %d", chunk)
            << read + badCrc + read << chunk << QList<int>{12} << 25 << "F8 B9 F8";
        QTest::addRow("bad CRC split twice, reads of %d", chunk)
            << read + badCrc + read << chunk << QList<int>{10, 14} << 25 << "F8 B9 F8";
        QTest::addRow("noise split by a late read, reads of %d", chunk)
            << read + noise + read << chunk << QList<int>{10} << 25 << "F8 N4 F8";
    }
    QTest::newRow("exception with a bad CRC split by a late read")
        << read + badException + read << 1 << QList<int>{11} << 25 << "F8 B5 F8";
    QTest::newRow("bad CRC split at the end of listening")
        << read + badCrc << 1 << QList<int>{13} << 25 << "F8 B9";
    // A silence far longer than any late read is one: the frame was cut there.
    QTest::newRow("a silence of 200 ms cuts")
        << read + badCrc + read << 1 << QList<int>{12} << 200 << "F8 S4 N5 F8";
    QTest::newRow("noise split by 200 ms stays apart")
        << read + noise + read << 1 << QList<int>{10} << 200 << "F8 N2 N2 F8";
}

void TestFrameFinder::lateReadsDoNotCutFrames() {
    QFETCH(QByteArray, stream);
    QFETCH(int, chunk);
    QFETCH(QList<int>, silences);
    QFETCH(int, silenceMs);
    QFETCH(QString, expected);
    FinderSettings settings;
    settings.charTime = CharTime;
    settings.readLatency = 16ms;
    settings.burstSize = 64;
    QCOMPARE(
        Describe(Hear(stream, chunk, silences, settings, std::chrono::milliseconds(silenceMs))),
        expected);
}

// A read that came late, then the next one at once: the second's bytes cannot have ended before
// the first's. They are laid after them, and every stamp from then on carries that delay.
void TestFrameFinder::stampsNeverGoBackwards() {
    FinderSettings settings;
    settings.charTime = CharTime;
    settings.readLatency = 16ms;
    FrameFinder finder(settings);
    const QByteArray request = Rtu("010300000002");
    const QByteArray reply = Rtu("0103040001000A");
    // On the wire: the request ends at 100 ms, the reply at 100 ms + 11 characters. The
    // request's read came 40 ms late, the reply's on time.
    const std::vector<FoundFrame> first = finder.Feed(140ms, AsSpan(request));
    const std::vector<FoundFrame> second = finder.Feed(100ms + CharTime * 12, AsSpan(reply));
    QCOMPARE(first.size(), std::size_t{1});
    QCOMPARE(second.size(), std::size_t{1});
    QVERIFY(second[0].start >= first[0].end);
    const MonitorMicros trueEnd = 100ms + CharTime * 11;
    const MonitorMicros trueStart = trueEnd - CharTime * 9;
    QVERIFY2(std::chrono::abs(second[0].end - trueEnd) <= second[0].uncertainty,
             qPrintable(QStringLiteral("%1 us off, uncertain by %2 us")
                            .arg((second[0].end - trueEnd).count())
                            .arg(second[0].uncertainty.count())));
    QVERIFY(std::chrono::abs(second[0].start - trueStart) <= second[0].startUncertainty);
    // The delay learnt holds for the next reads too: the request's read was at least this late.
    const MonitorMicros seen = 140ms - (100ms + CharTime * 3);
    const std::vector<FoundFrame> third = finder.Feed(300ms, AsSpan(request));
    QVERIFY(third[0].uncertainty >= seen);
}

// Frame heads and bytes at line rate, never a silence: what waits is bounded.
void TestFrameFinder::heldBytesAreBounded() {
    FinderSettings settings;
    settings.charTime = CharTime;
    settings.readLatency = 16ms;
    FrameFinder finder(settings);
    QByteArray heads;
    for (int i = 0; i < 16; ++i)
        heads += QByteArray::fromHex("0110");
    std::size_t most = 0;
    MonitorMicros clock{0};
    for (int read = 0; read < 2000; ++read) {
        clock += CharTime * heads.size();
        finder.Feed(clock, AsSpan(heads));
        most = std::max(most, finder.Held());
    }
    QVERIFY2(most <= 3 * MaxRtuFrame, qPrintable(QString::number(most)));
}

QTEST_GUILESS_MAIN(TestFrameFinder)
#include "test_frame_finder.moc"
