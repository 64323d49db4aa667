// The Monitor window's frame table: what each row says, by a table of frames, and the rows over
// a bounded store that keeps only its newest records however many arrive.

#include "app/monitor/monitor_model.h"
#include "modbus/frame/modbus_frame.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// Takes a frame's body without its CRC and fills in the fields the model shows from the bytes
// themselves. A body that is not noise needs at least an address and a function byte, and a third
// byte when the function's top bit is set, since the exception code is read from there.
MonitorRecord Record(FrameRole role, const QByteArray &body, FoundKind kind = FoundKind::Frame) {
    MonitorRecord record;
    record.role = role;
    record.frame.kind = kind;
    record.frame.bytes.assign(body.begin(), body.end());
    // Only a whole frame gets a CRC, upper byte of the computed value first. Noise keeps exactly
    // the bytes given, so its row can be expected to count three for FF00FF.
    if (kind == FoundKind::Frame) {
        const std::uint16_t crc = ModbusCrc16(record.frame.bytes);
        record.frame.bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
        record.frame.bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    }
    if (!body.isEmpty() && role != FrameRole::Noise) {
        record.address = static_cast<std::uint8_t>(body[0]);
        // An exception reply sets the top bit of the function it answers: 83h is stored as
        // function 3, and the byte after it, 2 in the table, becomes the exception code.
        record.function = static_cast<std::uint8_t>(body[1]) & 0x7F;
        if (static_cast<std::uint8_t>(body[1]) & 0x80)
            record.exceptionCode = static_cast<std::uint8_t>(body[2]);
    }
    return record;
}

// The same request to slave 1 each time, differing only in its sequence number, which is how the
// tests tell which records the rows still hold.
MonitorRecord Numbered(std::uint64_t sequence) {
    MonitorRecord record = Record(FrameRole::Request, QByteArray::fromHex("0103006B0003"));
    record.sequence = sequence;
    return record;
}

} // namespace

// Qt Test's columns and QFETCH carry values by their meta-type, so a record needs this
// declaration, and it must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(MonitorRecord)

class TestMonitorModel : public QObject {
    Q_OBJECT
private slots:
    void rowText_data();
    void rowText();
    void replyTime_data();
    void replyTime();
    void keepsTheNewest_data();
    void keepsTheNewest();
    void clearEmptiesTheRows();
};

void TestMonitorModel::rowText_data() {
    QTest::addColumn<MonitorRecord>("record");
    QTest::addColumn<QStringList>("cells"); // direction, slave, function, fields
    const auto hex = [](const char *text) { return QByteArray::fromHex(text); };
    // 006B is 107 and 0003 is 3. In the reply below, 06 is the byte count, followed by the
    // registers 022B, 0000 and 0064: 555, 0 and 100.
    QTest::newRow("read request") << Record(FrameRole::Request, hex("0103006B0003"))
                                  << QStringList{"request", "1", "03h", "from 107, count 3"};
    QTest::newRow("read reply") << Record(FrameRole::Reply, hex("010306022B00000064"))
                                << QStringList{"reply", "1", "03h", "555 0 100"};
    QTest::newRow("write 06") << Record(FrameRole::Request, hex("110600010003"))
                              << QStringList{"request", "17", "06h", "register 1 = 3"};
    QTest::newRow("write 10h reply") << Record(FrameRole::Reply, hex("0710000A0002"))
                                     << QStringList{"reply", "7", "10h", "from 10, count 2"};
    // The function is shown as the one that was asked, 03h, not as the 83h on the line. The
    // wording comes from ExceptionName, so a change of its text does not break this row.
    QTest::newRow("exception") << Record(FrameRole::Reply, hex("078302"))
                               << QStringList{"reply", "7", "03h",
                                              "exception 2 " + ExceptionName(2)};
    QTest::newRow("noise") << Record(FrameRole::Noise, hex("FF00FF"), FoundKind::Noise)
                           << QStringList{"noise", "", "", "3 byte(s)"};
}

void TestMonitorModel::rowText() {
    QFETCH(MonitorRecord, record);
    QFETCH(QStringList, cells);
    MonitorStore store;
    // The model reads from the store through a pointer, so the store is declared first and
    // destroyed last.
    MonitorModel model(&store);
    store.Append(record);
    // Called directly, so the row is there at once without a turn of the event loop.
    model.Refresh();
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.columnCount(), static_cast<int>(MonitorModel::ColumnCount));
    const QStringList shown{model.data(model.index(0, MonitorModel::Direction)).toString(),
                            model.data(model.index(0, MonitorModel::Slave)).toString(),
                            model.data(model.index(0, MonitorModel::Function)).toString(),
                            model.data(model.index(0, MonitorModel::Fields)).toString()};
    QCOMPARE(shown, cells);
    const QString hex = model.data(model.index(0, MonitorModel::Hex)).toString();
    // One piece per byte, CRC included: the read request's six bytes of body must show as eight.
    QCOMPARE(hex.split(u' ').size(), static_cast<qsizetype>(record.frame.bytes.size()));
}

void TestMonitorModel::replyTime_data() {
    using namespace std::chrono_literals;
    QTest::addColumn<MonitorRecord>("record");
    QTest::addColumn<QString>("shown");
    MonitorRecord measured = Record(FrameRole::Reply, QByteArray::fromHex("010306022B00000064"));
    // 12 345 and 17 146 microseconds are shown in milliseconds with one decimal, 12.3 and 17.1.
    measured.replyTime = 12'345us;
    measured.replyTimeUncertainty = 17'146us;
    QTest::newRow("measured") << measured << QStringLiteral("12.3 \u00B1 17.1");
    MonitorRecord bounded = Record(FrameRole::Reply, QByteArray::fromHex("010306022B00000064"));
    // Only an upper limit is set here, with no measured time, so the cell must say "at most"
    // instead of giving a time.
    bounded.replyTimeAtMost = 16ms;
    QTest::newRow("bounded only") << bounded << QStringLiteral("\u2264 16.0");
    // No bound at all: never a made-up time.
    QTest::newRow("not even bounded")
        << Record(FrameRole::Reply, QByteArray::fromHex("010306022B00000064"))
        << QStringLiteral("\u2264 ?");
    QTest::newRow("request") << Record(FrameRole::Request, QByteArray::fromHex("0103006B0003"))
                             << QString();
}

void TestMonitorModel::replyTime() {
    QFETCH(MonitorRecord, record);
    QFETCH(QString, shown);
    MonitorStore store;
    MonitorModel model(&store);
    store.Append(record);
    model.Refresh();
    QCOMPARE(model.data(model.index(0, MonitorModel::ReplyTime)).toString(), shown);
    QCOMPARE(model.headerData(MonitorModel::ReplyTime, Qt::Horizontal).toString(),
             QStringLiteral("Reply (ms)"));
}

void TestMonitorModel::keepsTheNewest_data() {
    QTest::addColumn<QList<int>>("batches"); // records appended between two refreshes
    // Thirteen batches of nine make 117 records, so the twelfth, at 108, is the first to push old
    // rows out.
    QTest::newRow("small batches") << QList<int>{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    // The second batch alone is larger than the store: of 159 records, numbers 59 to 158 remain,
    // and the first 50 of that batch are gone before the model ever sees them.
    QTest::newRow("a batch past the capacity") << QList<int>{9, 150, 9, 9};
    // After the second batch 160 records have come and 60 to 159 are kept, so none of the sixty
    // rows shown before survives.
    QTest::newRow("a batch drops every row shown") << QList<int>{60, 100, 3};
    QTest::newRow("exactly the capacity") << QList<int>{100, 100};
    // The parentheses make 130 batches of one record; braces would make two batches, of 130 and of
    // 1.
    QTest::newRow("one by one past the capacity") << QList<int>(130, 1);
}

// Through a tester of Qt's model rules: every removal and insertion announced is the one made.
void TestMonitorModel::keepsTheNewest() {
    QFETCH(QList<int>, batches);
    MonitorStore store(100);
    MonitorModel model(&store);
    // Attached while the model is still empty, so it follows every change of rows from the first
    // one on.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::uint64_t sequence = 0;
    for (int batch : batches) {
        for (int i = 0; i < batch; ++i)
            store.Append(Numbered(sequence++));
        model.Refresh();
        const int expected = static_cast<int>(std::min<std::uint64_t>(sequence, 100));
        QCOMPARE(model.rowCount(), expected);
        // The rows must be the newest records without a gap: once 159 have been appended, the
        // first row is 159 - 100 = 59 and the last is 158.
        QCOMPARE(model.RecordAt(0).sequence, sequence - static_cast<std::uint64_t>(expected));
        QCOMPARE(model.RecordAt(expected - 1).sequence, sequence - 1);
        QCOMPARE(model.data(model.index(expected - 1, MonitorModel::Slave)).toString(),
                 QStringLiteral("1"));
    }
}

void TestMonitorModel::clearEmptiesTheRows() {
    MonitorStore store(100);
    MonitorModel model(&store);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (std::uint64_t i = 0; i < 40; ++i)
        store.Append(Numbered(i));
    // The store tells its views once per turn of the event loop.
    QTRY_COMPARE(model.rowCount(), 40);
    // Made after the first forty rows have arrived, so it counts only the resets that come from
    // here on.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    store.Clear();
    // Checked without waiting: clearing must reach the model within the call, as one reset, unlike
    // appended records, which arrive with a later turn of the event loop.
    QCOMPARE(reset.size(), 1);
    QCOMPARE(model.rowCount(), 0);
    for (std::uint64_t i = 40; i < 45; ++i)
        store.Append(Numbered(i));
    QTRY_COMPARE(model.rowCount(), 5);
    // The first row after a clear must be the first record appended since, number 40. A position
    // kept from before the clear would show here.
    QCOMPARE(model.RecordAt(0).sequence, std::uint64_t{40});
}

QTEST_GUILESS_MAIN(TestMonitorModel)
#include "test_monitor_model.moc"
