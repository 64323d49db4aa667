// The Monitor window's frame table: what each row says, by a table of frames, and a store that
// keeps only its newest records however many arrive.

#include "app/monitor/monitor_model.h"
#include "modbus/frame/modbus_frame.h"

#include <QTest>

namespace {

MonitorRecord Record(FrameRole role, const QByteArray &body, FoundKind kind = FoundKind::Frame) {
    MonitorRecord record;
    record.role = role;
    record.frame.kind = kind;
    record.frame.bytes.assign(body.begin(), body.end());
    if (kind == FoundKind::Frame) {
        const std::uint16_t crc = ModbusCrc16(record.frame.bytes);
        record.frame.bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
        record.frame.bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    }
    if (!body.isEmpty() && role != FrameRole::Noise) {
        record.address = static_cast<std::uint8_t>(body[0]);
        record.function = static_cast<std::uint8_t>(body[1]) & 0x7F;
        if (static_cast<std::uint8_t>(body[1]) & 0x80)
            record.exceptionCode = static_cast<std::uint8_t>(body[2]);
    }
    return record;
}

} // namespace

Q_DECLARE_METATYPE(MonitorRecord)

class TestMonitorModel : public QObject {
    Q_OBJECT
private slots:
    void rowText_data();
    void rowText();
    void keepsTheNewest();
};

void TestMonitorModel::rowText_data() {
    QTest::addColumn<MonitorRecord>("record");
    QTest::addColumn<QStringList>("cells"); // direction, slave, function, fields
    const auto hex = [](const char *text) { return QByteArray::fromHex(text); };
    QTest::newRow("read request") << Record(FrameRole::Request, hex("0103006B0003"))
                                  << QStringList{"request", "1", "03h", "from 107, count 3"};
    QTest::newRow("read reply") << Record(FrameRole::Reply, hex("010306022B00000064"))
                                << QStringList{"reply", "1", "03h", "555 0 100"};
    QTest::newRow("write 06") << Record(FrameRole::Request, hex("110600010003"))
                              << QStringList{"request", "17", "06h", "register 1 = 3"};
    QTest::newRow("write 10h reply") << Record(FrameRole::Reply, hex("0710000A0002"))
                                     << QStringList{"reply", "7", "10h", "from 10, count 2"};
    QTest::newRow("exception") << Record(FrameRole::Reply, hex("078302"))
                               << QStringList{"reply", "7", "03h",
                                              "exception 2 " + ExceptionName(2)};
    QTest::newRow("noise") << Record(FrameRole::Noise, hex("FF00FF"), FoundKind::Noise)
                           << QStringList{"noise", "", "", "3 byte(s)"};
}

void TestMonitorModel::rowText() {
    QFETCH(MonitorRecord, record);
    QFETCH(QStringList, cells);
    MonitorModel model;
    model.Append({record});
    QCOMPARE(model.rowCount(), 1);
    const QStringList shown{model.data(model.index(0, MonitorModel::Direction)).toString(),
                            model.data(model.index(0, MonitorModel::Slave)).toString(),
                            model.data(model.index(0, MonitorModel::Function)).toString(),
                            model.data(model.index(0, MonitorModel::Fields)).toString()};
    QCOMPARE(shown, cells);
    const QString hex = model.data(model.index(0, MonitorModel::Hex)).toString();
    QCOMPARE(hex.split(u' ').size(), static_cast<qsizetype>(record.frame.bytes.size()));
}

void TestMonitorModel::keepsTheNewest() {
    MonitorModel model(nullptr, 100);
    std::uint64_t sequence = 0;
    for (int batch = 0; batch < 30; ++batch) {
        std::vector<MonitorRecord> records(static_cast<std::size_t>(batch % 7 == 0 ? 150 : 9));
        for (MonitorRecord &record : records)
            record.sequence = sequence++;
        model.Append(records);
        QVERIFY(model.rowCount() <= 100);
    }
    QCOMPARE(model.rowCount(), 100);
    QCOMPARE(model.Records().back().sequence, sequence - 1);
    QCOMPARE(model.Records().front().sequence, sequence - 100);
}

QTEST_GUILESS_MAIN(TestMonitorModel)
#include "test_monitor_model.moc"
