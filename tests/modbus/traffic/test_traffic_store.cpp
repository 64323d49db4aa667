// The record store: keeps the newest records up to its capacity, drops the oldest, counts
// sequence numbers on across drops and clears, and tells its views once per burst.

#include "modbus/traffic/traffic_store.h"

#include <QSignalSpy>
#include <QtTest>
#include <algorithm>

namespace {

TrafficRecord RecordNumber(int n) {
    TrafficRecord record;
    record.attempt = static_cast<std::uint16_t>(n);
    record.command = QStringLiteral("Read Register (03)");
    return record;
}

// A record whose every value tells its number, so one read back in another's place, or with a
// value of another's, shows.
TrafficRecord FullRecord(int n) {
    TrafficRecord record = RecordNumber(n);
    record.wallClockMs = 1'700'000'000'000 + n;
    record.monotonicUs = 1000 * n;
    record.command = n % 3 == 0 ? QStringLiteral("Write Register (06)") : record.command;
    record.slave = static_cast<std::uint8_t>(1 + n % 247);
    record.function = n % 3 == 0 ? 0x06 : 0x03;
    record.reg = static_cast<std::uint16_t>(n * 7);
    record.request = QByteArray::fromHex("010300000001840A") + char(n);
    record.received = QByteArray::fromHex("01030200") + char(n / 2) + QByteArray::fromHex("B533");
    record.handedToDriver = TrafficMicros(3);
    record.lastByteLeft = n % 2 ? std::optional(TrafficMicros(800 + n)) : std::nullopt;
    record.firstReplyByte = TrafficMicros(900 + n);
    record.lastReplyByte = TrafficMicros(950 + n);
    record.longestGap = TrafficMicros(50 + n % 5);
    record.replyTime = TrafficMicros(n);
    record.replyTimeSource = n % 2 ? ReplyTimeSource::Drained : ReplyTimeSource::Computed;
    record.lineErrors = LineErrorCounts{0, 0, std::uint32_t(n), 0};
    record.cause = n % 4 == 0 ? TrafficCause::BadCrc : TrafficCause::Ok;
    record.detail = n % 4 == 0 ? QStringLiteral("CRC got %1").arg(n) : QString();
    record.notes = QStringLiteral("USB latency timer 16 ms");
    return record;
}

// The same number's record, replaced: a late reply found.
TrafficRecord LateRecord(int n) {
    TrafficRecord record = FullRecord(n);
    record.cause = TrafficCause::LateReply;
    record.detail = QStringLiteral("reply after %1 ms").arg(n);
    record.received += char(0x55);
    return record;
}

void CheckSame(const TrafficRecord &record, const TrafficRecord &kept) {
    QCOMPARE(record.wallClockMs, kept.wallClockMs);
    QCOMPARE(record.monotonicUs, kept.monotonicUs);
    QCOMPARE(record.command, kept.command);
    QCOMPARE(record.attempt, kept.attempt);
    QCOMPARE(record.slave, kept.slave);
    QCOMPARE(record.function, kept.function);
    QCOMPARE(record.reg, kept.reg);
    QCOMPARE(record.request, kept.request);
    QCOMPARE(record.received, kept.received);
    QCOMPARE(record.handedToDriver, kept.handedToDriver);
    QCOMPARE(record.lastByteLeft, kept.lastByteLeft);
    QCOMPARE(record.firstReplyByte, kept.firstReplyByte);
    QCOMPARE(record.lastReplyByte, kept.lastReplyByte);
    QCOMPARE(record.longestGap, kept.longestGap);
    QCOMPARE(record.replyTime, kept.replyTime);
    QCOMPARE(record.replyTimeSource, kept.replyTimeSource);
    QCOMPARE(record.lineErrors, kept.lineErrors);
    QCOMPARE(record.cause, kept.cause);
    QCOMPARE(record.detail, kept.detail);
    QCOMPARE(record.notes, kept.notes);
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
    void keepsOrderAcrossWrapsAndResizes_data();
    void keepsOrderAcrossWrapsAndResizes();
    void droppedRecordsLetGoOfTheirBytes();
    void readsBackWhatWasKept_data();
    void readsBackWhatWasKept();
    void replacesTheNewest_data();
    void replacesTheNewest();
    void replacesAnOlderRecord();
    void manyRecordsReadBackAcrossDrops();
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

// The store reuses the places of dropped records; a record's place must not depend on where the
// oldest one lies in it, whether the store wrapped, shrank or grew.
void TestTrafficStore::keepsOrderAcrossWrapsAndResizes_data() {
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("resizedTo"); // 0: not resized
    QTest::newRow("not yet full") << 5000 << 3000 << 0;
    QTest::newRow("just full") << 1024 << 1024 << 0;
    QTest::newRow("wrapped once and a bit") << 1024 << 2500 << 0;
    QTest::newRow("wrapped many times") << 1023 << 9999 << 0;
    QTest::newRow("shrunk while wrapped") << 3000 << 7777 << 700;
    QTest::newRow("shrunk before full") << 5000 << 3000 << 1500;
    QTest::newRow("grown while wrapped") << 1000 << 2345 << 1800;
    QTest::newRow("grown before full") << 1000 << 500 << 1800;
}

void TestTrafficStore::keepsOrderAcrossWrapsAndResizes() {
    QFETCH(int, capacity);
    QFETCH(int, appended);
    QFETCH(int, resizedTo);
    TrafficStore store(static_cast<std::size_t>(capacity));
    for (int i = 0; i < appended; ++i)
        store.Append(RecordNumber(i));
    if (resizedTo > 0) {
        store.SetCapacity(static_cast<std::size_t>(resizedTo));
        const int heldNow = std::min({capacity, appended, resizedTo});
        QCOMPARE(store.Size(), std::size_t(heldNow));
        QCOMPARE(store.FirstSequence(), std::uint64_t(appended - heldNow));
        for (int i = appended; i < appended + 1500; ++i) // and on past a wrap
            store.Append(RecordNumber(i));
        appended += 1500;
        capacity = resizedTo;
    }
    const int held = std::min(capacity, appended);
    QCOMPARE(store.Capacity(), std::size_t(capacity));
    QCOMPARE(store.Size(), std::size_t(held));
    QCOMPARE(store.FirstSequence(), std::uint64_t(appended - held));
    QCOMPARE(store.EndSequence(), std::uint64_t(appended));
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

// Every record reads back with every value as it was given, in its place among the others,
// whatever was done to the store in between. Each step of `steps` takes the next number: A
// appends its record, L replaces the newest with a late version of it, r reads every record, C
// clears, s shrinks the store to 2 and g grows it to 10.
void TestTrafficStore::readsBackWhatWasKept_data() {
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<int>>("held");
    QTest::addColumn<QList<int>>("late"); // held in their late version
    QTest::newRow("appended") << 10 << "AAAA" << QList<int>{0, 1, 2, 3} << QList<int>{};
    QTest::newRow("replaced newest") << 10 << "AALA" << QList<int>{0, 1, 3} << QList<int>{1};
    QTest::newRow("replaced twice") << 10 << "AALL" << QList<int>{0, 1} << QList<int>{1};
    QTest::newRow("replaced in an empty store") << 10 << "LA" << QList<int>{1} << QList<int>{};
    QTest::newRow("replaced after a clear") << 10 << "AACLA" << QList<int>{4} << QList<int>{};
    QTest::newRow("read between") << 10 << "AArAALr" << QList<int>{0, 1, 3, 4} << QList<int>{4};
    QTest::newRow("full store drops the oldest")
        << 3 << "AAAAA" << QList<int>{2, 3, 4} << QList<int>{};
    QTest::newRow("full store, replaced where it wrapped")
        << 3 << "AAAALrA" << QList<int>{2, 3, 6} << QList<int>{3};
    QTest::newRow("capacity 1") << 1 << "AALA" << QList<int>{3} << QList<int>{};
    QTest::newRow("capacity 1, replaced") << 1 << "AAL" << QList<int>{1} << QList<int>{1};
    QTest::newRow("shrunk") << 10 << "AAAAs" << QList<int>{2, 3} << QList<int>{};
    QTest::newRow("shrunk, then on") << 10 << "AAsAA" << QList<int>{3, 4} << QList<int>{};
    QTest::newRow("shrunk while wrapped, replaced")
        << 3 << "AAAAAsL" << QList<int>{3, 4} << QList<int>{4};
    QTest::newRow("grown while wrapped, then on")
        << 3 << "AAAAgAA" << QList<int>{1, 2, 3, 5, 6} << QList<int>{};
}

void TestTrafficStore::readsBackWhatWasKept() {
    QFETCH(int, capacity);
    QFETCH(QString, steps);
    QFETCH(QList<int>, late);
    TrafficStore store(static_cast<std::size_t>(capacity));
    for (int n = 0; n < steps.size(); ++n) {
        switch (steps[n].toLatin1()) {
        case 'A':
            store.Append(FullRecord(n));
            break;
        case 'L':
            if (store.Size() > 0)
                store.ReplaceNewest(LateRecord(store.At(store.EndSequence() - 1).attempt));
            else
                store.ReplaceNewest(LateRecord(n));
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
        case 'g':
            store.SetCapacity(10);
            break;
        }
    }
    QTEST(Attempts(store), "held");
    QCOMPARE(store.EndSequence() - store.FirstSequence(), std::uint64_t(store.Size()));
    for (auto s = store.FirstSequence(); s < store.EndSequence(); ++s) {
        const int n = store.At(s).attempt;
        CheckSame(store.At(s), late.contains(n) ? LateRecord(n) : FullRecord(n));
    }
}

// The newest record's new version takes its place and its sequence number; views hear of it at
// once and with the next change notice. An empty store has nothing to replace.
void TestTrafficStore::replacesTheNewest_data() {
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("appended");
    QTest::addColumn<bool>("clearedBefore");
    QTest::newRow("one record") << 10 << 1 << false;
    QTest::newRow("several") << 10 << 4 << false;
    QTest::newRow("full and wrapped") << 3 << 8 << false;
    QTest::newRow("empty") << 10 << 0 << false;
    QTest::newRow("cleared") << 10 << 4 << true;
}

void TestTrafficStore::replacesTheNewest() {
    QFETCH(int, capacity);
    QFETCH(int, appended);
    QFETCH(bool, clearedBefore);
    TrafficStore store(static_cast<std::size_t>(capacity));
    for (int n = 0; n < appended; ++n)
        store.Append(FullRecord(n));
    if (clearedBefore)
        store.Clear();
    QCoreApplication::processEvents();
    QSignalSpy replaced(&store, &TrafficStore::NewestReplaced);
    QSignalSpy changed(&store, &TrafficStore::Changed);
    const std::uint64_t first = store.FirstSequence();
    const std::uint64_t end = store.EndSequence();
    const bool any = store.Size() > 0;
    store.ReplaceNewest(LateRecord(appended - 1));
    QCOMPARE(store.FirstSequence(), first);
    QCOMPARE(store.EndSequence(), end);
    QCOMPARE(replaced.count(), any ? 1 : 0);
    QCOMPARE(changed.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), any ? 1 : 0);
    if (!any)
        return;
    CheckSame(store.At(end - 1), LateRecord(appended - 1));
    if (end - first > 1)
        CheckSame(store.At(end - 2), FullRecord(appended - 2));
}

// A record behind newer ones is replaced in place, told by its sequence number; one the store
// dropped stays gone.
void TestTrafficStore::replacesAnOlderRecord() {
    TrafficStore store(4);
    for (int n = 0; n < 6; ++n)
        store.Append(FullRecord(n));
    QCoreApplication::processEvents();
    QSignalSpy replaced(&store, &TrafficStore::Replaced);
    QSignalSpy newest(&store, &TrafficStore::NewestReplaced);
    store.Replace(3, LateRecord(3));
    store.Replace(1, LateRecord(1)); // dropped already
    store.Replace(6, LateRecord(6)); // not yet
    QCOMPARE(replaced.count(), 1);
    QCOMPARE(replaced.first().first().value<std::uint64_t>(), std::uint64_t(3));
    QCOMPARE(newest.count(), 0);
    CheckSame(store.At(3), LateRecord(3));
    CheckSame(store.At(2), FullRecord(2));
    CheckSame(store.At(4), FullRecord(4));
    store.Replace(5, LateRecord(5));
    QCOMPARE(newest.count(), 1);
    QCOMPARE(replaced.count(), 2);
}

// Thousands of records through a store that drops the oldest, read now and then, come back in
// order and whole.
void TestTrafficStore::manyRecordsReadBackAcrossDrops() {
    TrafficStore store(2500);
    for (int n = 0; n < 9000; ++n) {
        store.Append(FullRecord(n));
        if (n % 4001 == 0) // more than the store holds between two reads
            CheckSame(store.At(store.EndSequence() - 1), FullRecord(n));
    }
    QCOMPARE(store.Size(), std::size_t(2500));
    QCOMPARE(store.FirstSequence(), std::uint64_t(6500));
    for (auto s = store.FirstSequence(); s < store.EndSequence(); ++s)
        CheckSame(store.At(s), FullRecord(int(s)));
}

QTEST_GUILESS_MAIN(TestTrafficStore)
#include "test_traffic_store.moc"
