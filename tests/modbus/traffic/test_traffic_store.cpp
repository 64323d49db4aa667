// The record store: keeps the newest records up to its capacity, drops the oldest, counts
// sequence numbers on across drops and clears, and tells its views once per burst.

#include "traffic_store.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

TrafficRecord RecordNumber(int n) {
    TrafficRecord record;
    record.attempt = static_cast<std::uint16_t>(n);
    record.command = QStringLiteral("Read Register (03)");
    return record;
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

QTEST_GUILESS_MAIN(TestTrafficStore)
#include "test_traffic_store.moc"
