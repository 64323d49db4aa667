// The record store: keeps the newest records up to its capacity, drops the oldest, counts
// sequence numbers on across drops and clears, and tells its views once per burst.

#include "traffic_store.h"

#include <QSet>
#include <QSignalSpy>
#include <QtTest>

namespace {

TrafficRecord RecordNumber(int n) {
    TrafficRecord record;
    record.attempt = static_cast<std::uint16_t>(n);
    record.command = QStringLiteral("Read Register (03)");
    return record;
}

// Records of two commands for the compact form: 'A', which the repeats are of, and 'B'. The
// received bytes change every other number, so that equal ones follow each other.
const QString ReadA = QStringLiteral("Read Register (03)");
const QString ReadB = QStringLiteral("Write Register (06)");
const QByteArray RequestA = QByteArray::fromHex("010300000001840A");
const QString Notes = QStringLiteral("USB latency timer 16 ms");

QByteArray ReceivedFor(int n) {
    return QByteArray::fromHex("01030200") + char(n / 2) + QByteArray::fromHex("B533");
}

TrafficRecord FullRecord(int n, bool ofA) {
    TrafficRecord record = RecordNumber(n);
    record.command = ofA ? ReadA : ReadB;
    record.slave = 1;
    record.function = ofA ? 0x03 : 0x06;
    record.request = RequestA;
    record.notes = Notes;
    record.received = ReceivedFor(n);
    return record;
}

RepeatedAttempt RepeatOf(int n) {
    RepeatedAttempt repeated;
    repeated.wallClockMs = 1'700'000'000'000 + n;
    repeated.monotonicUs = 1000 * n;
    repeated.timing.handedToDriver = TrafficMicros(3);
    repeated.timing.firstReplyByte = TrafficMicros(900 + n);
    repeated.timing.lastReplyByte = TrafficMicros(950 + n);
    repeated.timing.longestGap = TrafficMicros(50);
    repeated.timing.replyTime = TrafficMicros(n);
    repeated.timing.replyTimeSource = ReplyTimeSource::Computed;
    repeated.lineErrors = LineErrorCounts{0, 0, std::uint32_t(n), 0};
    repeated.attempt = static_cast<std::uint16_t>(n);
    const QByteArray received = ReceivedFor(n);
    repeated.SetReceived(std::span(reinterpret_cast<const std::uint8_t *>(received.constData()),
                                   static_cast<std::size_t>(received.size())));
    return repeated;
}

bool AppendRepeatOf(TrafficStore &store, int n) {
    // The maker's own copies, equal to the record's but not shared with them.
    const QString command = QString(ReadA.data(), ReadA.size());
    const QByteArray request(RequestA.constData(), RequestA.size());
    const QString notes(Notes.data(), Notes.size());
    return store.AppendRepeated({command, 1, 0x03, 0, request, notes}, RepeatOf(n));
}

// Everything a record made from its compact form must hold.
void CheckRepeat(const TrafficRecord &record, int n) {
    QCOMPARE(record.command, ReadA);
    QCOMPARE(int(record.slave), 1);
    QCOMPARE(int(record.function), 0x03);
    QCOMPARE(int(record.reg), 0);
    QCOMPARE(record.request, RequestA);
    QCOMPARE(record.notes, Notes);
    QCOMPARE(record.received, ReceivedFor(n));
    QCOMPARE(record.wallClockMs, 1'700'000'000'000 + n);
    QCOMPARE(record.monotonicUs, 1000 * n);
    QCOMPARE(record.handedToDriver.count(), 3);
    QVERIFY(!record.lastByteLeft);
    QCOMPARE(record.firstReplyByte, std::optional(TrafficMicros(900 + n)));
    QCOMPARE(record.lastReplyByte, std::optional(TrafficMicros(950 + n)));
    QCOMPARE(record.longestGap, std::optional(TrafficMicros(50)));
    QCOMPARE(record.replyTime, std::optional(TrafficMicros(n)));
    QCOMPARE(record.replyTimeSource, ReplyTimeSource::Computed);
    QCOMPARE(record.lineErrors, std::optional(LineErrorCounts{0, 0, std::uint32_t(n), 0}));
    QCOMPARE(record.cause, TrafficCause::Ok);
    QVERIFY(record.detail.isEmpty());
}

QList<int> Attempts(const TrafficStore &store) {
    QList<int> attempts;
    for (auto s = store.FirstSequence(); s < store.EndSequence(); ++s)
        attempts.append(store.At(s).attempt);
    return attempts;
}

} // namespace

class TestTrafficStore : public QObject {
    Q_OBJECT

private slots:
    void keepsTheNewest_data();
    void keepsTheNewest();
    void clearKeepsCountingOn();
    void tellsOncePerBurst();
    void tellsWhoeverListensNow();
    void fullStoreOfTheTesterSize();
    void keepsOrderAcrossItsChunks_data();
    void keepsOrderAcrossItsChunks();
    void droppedRecordsLetGoOfTheirBytes();
    void repeatsKeptCompact_data();
    void repeatsKeptCompact();
    void repeatsKeepOrderAcrossChunks();
};

void TestTrafficStore::keepsTheNewest_data() {
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("appended");
    QTest::addColumn<QList<int>>("held");
    QTest::addColumn<int>("firstSequence");
    QTest::newRow("empty") << 3 << 0 << QList<int>{} << 0;
    QTest::newRow("below capacity") << 3 << 2 << QList<int>{0, 1} << 0;
    QTest::newRow("at capacity") << 3 << 3 << QList<int>{0, 1, 2} << 0;
    QTest::newRow("one over") << 3 << 4 << QList<int>{1, 2, 3} << 1;
    QTest::newRow("many over") << 3 << 10 << QList<int>{7, 8, 9} << 7;
    QTest::newRow("capacity 1") << 1 << 5 << QList<int>{4} << 4;
    QTest::newRow("capacity 0 holds one") << 0 << 2 << QList<int>{1} << 1;
}

void TestTrafficStore::keepsTheNewest() {
    QFETCH(int, capacity);
    QFETCH(int, appended);
    QFETCH(QList<int>, held);
    QFETCH(int, firstSequence);
    TrafficStore store(static_cast<std::size_t>(capacity));
    for (int i = 0; i < appended; ++i)
        store.Append(RecordNumber(i));
    QCOMPARE(Attempts(store), held);
    QCOMPARE(store.FirstSequence(), std::uint64_t(firstSequence));
    QCOMPARE(store.EndSequence(), std::uint64_t(appended));
    QCOMPARE(store.Size(), std::size_t(held.size()));
}

// A view that held sequence numbers before a Clear must not mistake later records for them.
void TestTrafficStore::clearKeepsCountingOn() {
    TrafficStore store(10);
    QSignalSpy cleared(&store, &TrafficStore::Cleared);
    for (int i = 0; i < 4; ++i)
        store.Append(RecordNumber(i));
    store.Clear();
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(store.Size(), std::size_t(0));
    QCOMPARE(store.FirstSequence(), std::uint64_t(4));
    QCOMPARE(store.EndSequence(), std::uint64_t(4));
    store.Append(RecordNumber(40));
    QCOMPARE(store.FirstSequence(), std::uint64_t(4));
    QCOMPARE(Attempts(store), QList<int>{40});
}

// A thousand records in one turn of the event loop make one Changed(), after the turn; the next
// burst makes the next one.
void TestTrafficStore::tellsOncePerBurst() {
    TrafficStore store(100);
    QSignalSpy changed(&store, &TrafficStore::Changed);
    for (int i = 0; i < 1000; ++i)
        store.Append(RecordNumber(i));
    QCOMPARE(changed.count(), 0);
    QTRY_COMPARE(changed.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 1);
    store.Append(RecordNumber(1000));
    store.Clear();
    QTRY_COMPARE(changed.count(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 2);
}

// Nobody is told while nobody listens; a view that comes later, or comes back after leaving,
// hears the next records.
void TestTrafficStore::tellsWhoeverListensNow() {
    TrafficStore store(100);
    int heard = 0;
    store.Append(RecordNumber(0));
    QCoreApplication::processEvents();
    for (int visit = 1; visit <= 2; ++visit) {
        const QMetaObject::Connection view =
            connect(&store, &TrafficStore::Changed, this, [&heard] { ++heard; });
        store.Append(RecordNumber(visit));
        QTRY_COMPARE(heard, visit);
        QObject::disconnect(view);
        store.Append(RecordNumber(10 + visit)); // unheard
        QCoreApplication::processEvents();
        QCOMPARE(heard, visit);
    }
}

// The tester's own capacity: the 100,001st record pushes out the first.
void TestTrafficStore::fullStoreOfTheTesterSize() {
    TrafficStore store;
    QCOMPARE(store.Capacity(), std::size_t(100'000));
    for (int i = 0; i <= 100'000; ++i)
        store.Append(RecordNumber(i % 65536));
    QCOMPARE(store.Size(), std::size_t(100'000));
    QCOMPARE(store.FirstSequence(), std::uint64_t(1));
    QCOMPARE(store.At(1).attempt, 1);
    QCOMPARE(store.At(100'000).attempt, 100'000 % 65536);
}

// The store keeps its records in blocks; a record's place must not depend on where the blocks
// begin and end, whether the oldest one was emptied, reused or shrunk away.
void TestTrafficStore::keepsOrderAcrossItsChunks_data() {
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("shrunkTo"); // 0: not shrunk
    QTest::newRow("one below a block") << 1023 << 5000 << 0;
    QTest::newRow("one block") << 1024 << 5000 << 0;
    QTest::newRow("one above a block") << 1025 << 5000 << 0;
    QTest::newRow("two and a half blocks") << 2500 << 9999 << 0;
    QTest::newRow("not yet full") << 5000 << 3000 << 0;
    QTest::newRow("shrunk to part of a block") << 3000 << 7777 << 700;
    QTest::newRow("shrunk across blocks") << 5000 << 7000 << 1500;
}

void TestTrafficStore::keepsOrderAcrossItsChunks() {
    QFETCH(int, capacity);
    QFETCH(int, appended);
    QFETCH(int, shrunkTo);
    TrafficStore store(static_cast<std::size_t>(capacity));
    for (int i = 0; i < appended; ++i)
        store.Append(RecordNumber(i));
    if (shrunkTo > 0) {
        store.SetCapacity(static_cast<std::size_t>(shrunkTo));
        for (int i = appended; i < appended + 1500; ++i) // and on past a block's end
            store.Append(RecordNumber(i));
        appended += 1500;
        capacity = shrunkTo;
    }
    const int held = std::min(capacity, appended);
    QCOMPARE(store.Size(), std::size_t(held));
    QCOMPARE(store.FirstSequence(), std::uint64_t(appended - held));
    for (auto s = store.FirstSequence(); s < store.EndSequence(); ++s)
        QCOMPARE(store.At(s).attempt, std::uint16_t(s));
}

// A dropped record is gone: a full store must not hold on to the bytes of records it no
// longer shows.
void TestTrafficStore::droppedRecordsLetGoOfTheirBytes() {
    TrafficStore store(2);
    QByteArray reply("\x01\x03\x02\x00\x2a\x38\x5b", 7);
    TrafficRecord record = RecordNumber(0);
    record.received = reply;
    store.Append(record);
    record = {};
    QVERIFY(!reply.isDetached());
    store.Append(RecordNumber(1));
    store.Append(RecordNumber(2));
    QVERIFY(reply.isDetached());
}

// Accepted repeats of the newest record's command are kept compact and read back as the full
// records they stand for, in their place among the others. Each step of `steps` takes the next
// number: F and B append a full record of command A or B, N appends one still being made and S
// settles it, R appends a repeat of A, r reads every record, C clears, s shrinks the store to 2.
void TestTrafficStore::repeatsKeptCompact_data() {
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<int>>("held");
    QTest::addColumn<QList<int>>("refused"); // repeats the store would not keep compact
    QTest::newRow("after a full record") << 10 << "FRRR" << QList<int>{0, 1, 2, 3} << QList<int>{};
    QTest::newRow("nothing to repeat in an empty store")
        << 10 << "RFR" << QList<int>{1, 2} << QList<int>{0};
    QTest::newRow("another command between")
        << 10 << "FRBRFR" << QList<int>{0, 1, 2, 4, 5} << QList<int>{3};
    QTest::newRow("not while the newest is being made")
        << 10 << "FNRSR" << QList<int>{0, 1, 4} << QList<int>{2};
    QTest::newRow("read between repeats")
        << 10 << "FRrRRrR" << QList<int>{0, 1, 3, 4, 6} << QList<int>{};
    QTest::newRow("full store drops full records, then repeats")
        << 3 << "FRRRR" << QList<int>{2, 3, 4} << QList<int>{};
    QTest::newRow("full store, read between")
        << 3 << "FRRrRRBR" << QList<int>{4, 5, 6} << QList<int>{7};
    QTest::newRow("capacity 1 outlives the record repeated")
        << 1 << "FRR" << QList<int>{2} << QList<int>{};
    QTest::newRow("clear forgets what was repeated")
        << 10 << "FRCRFR" << QList<int>{4, 5} << QList<int>{3};
    QTest::newRow("shrunk across both kinds") << 10 << "FRRRs" << QList<int>{2, 3} << QList<int>{};
    QTest::newRow("shrunk, then repeats on") << 10 << "FRsRR" << QList<int>{3, 4} << QList<int>{};
}

void TestTrafficStore::repeatsKeptCompact() {
    QFETCH(int, capacity);
    QFETCH(QString, steps);
    QFETCH(QList<int>, refused);
    TrafficStore store(static_cast<std::size_t>(capacity));
    QList<int> refusedNow;
    QSet<int> repeats;
    for (int n = 0; n < steps.size(); ++n) {
        switch (steps[n].toLatin1()) {
        case 'F':
        case 'B':
            store.Append(FullRecord(n, steps[n] == QLatin1Char('F')));
            break;
        case 'N':
            store.AppendNew() = FullRecord(n, true);
            break;
        case 'S':
            store.SettleNewest(false);
            break;
        case 'R':
            if (AppendRepeatOf(store, n))
                repeats.insert(n);
            else
                refusedNow.append(n);
            break;
        case 'r':
            Attempts(store);
            break;
        case 'C':
            store.Clear();
            break;
        case 's':
            store.SetCapacity(2);
            break;
        }
    }
    QCOMPARE(refusedNow, refused);
    QTEST(Attempts(store), "held");
    QCOMPARE(store.EndSequence() - store.FirstSequence(), std::uint64_t(store.Size()));
    for (auto s = store.FirstSequence(); s < store.EndSequence(); ++s) {
        const TrafficRecord &record = store.At(s);
        if (repeats.contains(record.attempt))
            CheckRepeat(record, record.attempt);
        else
            QCOMPARE(record.received, ReceivedFor(record.attempt));
        // Equal bytes of consecutive records are kept once.
        if (s > store.FirstSequence() && store.At(s - 1).received == record.received)
            QCOMPARE(store.At(s - 1).received.constData(), record.received.constData());
    }
}

// Thousands of repeats kept compact and read now and then, in a store that drops the oldest,
// come back in order across the blocks both kinds are kept in.
void TestTrafficStore::repeatsKeepOrderAcrossChunks() {
    TrafficStore store(2500);
    store.Append(FullRecord(0, true));
    for (int n = 1; n < 9000; ++n) {
        QVERIFY(AppendRepeatOf(store, n % 65536));
        if (n % 4001 == 0) // more than the store holds between two reads
            QCOMPARE(store.At(store.EndSequence() - 1).attempt, std::uint16_t(n));
    }
    QCOMPARE(store.Size(), std::size_t(2500));
    QCOMPARE(store.FirstSequence(), std::uint64_t(6500));
    for (auto s = store.FirstSequence(); s < store.EndSequence(); ++s)
        CheckRepeat(store.At(s), int(s));
}

QTEST_GUILESS_MAIN(TestTrafficStore)
#include "test_traffic_store.moc"
