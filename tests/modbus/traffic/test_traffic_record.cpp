// Cause identifiers, exception names, the reply time's two ways and the detail texts.

#include "modbus/traffic/reply_time.h"
#include "modbus/traffic/traffic_cause.h"
#include "modbus/traffic/traffic_details.h"

#include <QtTest>

using namespace std::chrono_literals;

class TestTrafficRecord : public QObject {
    Q_OBJECT

private slots:
    void causeIds_data();
    void causeIds();
    void unknownCauseId();
    void exceptionNames_data();
    void exceptionNames();
    void replyTime_data();
    void replyTime();
    void details_data();
    void details();
    void causeWithDetail_data();
    void causeWithDetail();
};

void TestTrafficRecord::causeIds_data() {
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("id");
    const char *ids[] = {
        "ok",          "no-reply",    "echo-only",     "no-echo",        "late-reply",
        "short-reply", "bad-crc",     "wrong-address", "wrong-function", "wrong-field",
        "exception",   "line-errors", "port-offline",  "unsolicited",    "stopped",
        "before-run",  "noise"};
    static_assert(std::size(ids) == TrafficCauseCount);
    for (int i = 0; i < TrafficCauseCount; ++i)
        QTest::newRow(ids[i]) << i << QString::fromLatin1(ids[i]);
}

// Every cause has its fixed identifier, and the identifier leads back to the cause.
void TestTrafficRecord::causeIds() {
    QFETCH(int, cause);
    QFETCH(QString, id);
    const auto value = static_cast<TrafficCause>(cause);
    QCOMPARE(QString::fromLatin1(CauseId(value).data(), qsizetype(CauseId(value).size())), id);
    QCOMPARE(CauseFromId(id.toStdString()), std::optional(value));
    QCOMPARE(IsFailure(value), value != TrafficCause::Ok && value != TrafficCause::Stopped &&
                                   value != TrafficCause::BeforeRun);
}

void TestTrafficRecord::unknownCauseId() {
    QCOMPARE(CauseFromId("timeout"), std::nullopt);
    QCOMPARE(CauseFromId(""), std::nullopt);
    QCOMPARE(CauseFromId("OK"), std::nullopt);
}

void TestTrafficRecord::exceptionNames_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("01") << 0x01 << "Illegal Function";
    QTest::newRow("02") << 0x02 << "Illegal Data Address";
    QTest::newRow("03") << 0x03 << "Illegal Data Value";
    QTest::newRow("04") << 0x04 << "Server Device Failure";
    QTest::newRow("05") << 0x05 << "Acknowledge";
    QTest::newRow("06") << 0x06 << "Server Device Busy";
    QTest::newRow("07 not in use") << 0x07 << "";
    QTest::newRow("08") << 0x08 << "Memory Parity Error";
    QTest::newRow("09 not in use") << 0x09 << "";
    QTest::newRow("0A") << 0x0A << "Gateway Path Unavailable";
    QTest::newRow("0B") << 0x0B << "Gateway Target Device Failed to Respond";
    QTest::newRow("00") << 0x00 << "";
    QTest::newRow("71 a drive's own") << 0x71 << "";
}

void TestTrafficRecord::exceptionNames() {
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(ExceptionName(static_cast<std::uint8_t>(code)), name);
}

// The driver's "drained" moment wins where it is known; otherwise the wire time of the request
// is added to the hand-over on a real UART, and nothing on a pty or TCP. Offsets in µs; a read
// request is 8 bytes.
void TestTrafficRecord::replyTime_data() {
    QTest::addColumn<int>("handed");
    QTest::addColumn<int>("lastByteLeft");   // -1: the driver does not tell
    QTest::addColumn<int>("firstReplyByte"); // -1: no reply
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("wireTime"); // false: a pty or a TCP connection
    QTest::addColumn<int>("expected");  // -1: none
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("beforeRequestLeft");
    const int drained = int(ReplyTimeSource::Drained);
    const int computed = int(ReplyTimeSource::Computed);
    const int handed = int(ReplyTimeSource::Handed);
    const int none = int(ReplyTimeSource::None);
    QTest::newRow("drained") << 0 << 8400 << 20000 << 9600 << true << 11600 << drained << false;
    // 8 × 1041.667 µs = 8333.3 µs, rounded up: 8334 µs on the wire after the hand-over at 100 µs.
    QTest::newRow("computed 9600")
        << 100 << -1 << 20000 << 9600 << true << 11566 << computed << false;
    // 8 × 86.806 µs = 694.4 µs, rounded up: 695 µs.
    QTest::newRow("computed 115200")
        << 0 << -1 << 3000 << 115200 << true << 2305 << computed << false;
    QTest::newRow("no reply byte") << 0 << 8400 << -1 << 9600 << true << -1 << none << false;
    // A first byte before the request could have left answers no part of it: no reply time,
    // never a time below zero.
    QTest::newRow("before the request was out")
        << 0 << -1 << 5000 << 9600 << true << -1 << none << true;
    QTest::newRow("before the driver drained")
        << 0 << 8400 << 8000 << 9600 << true << -1 << none << true;
    // A pseudo-terminal at 9600 baud: a reply 3.3 ms after the hand-over took 3.3 ms, where the
    // wire time of 8.3 ms would have made it -5 ms.
    QTest::newRow("pty, from the hand-over")
        << 100 << -1 << 3400 << 9600 << false << 3300 << handed << false;
    QTest::newRow("pty, 120 ms drive")
        << 0 << -1 << 120000 << 1200 << false << 120000 << handed << false;
}

void TestTrafficRecord::replyTime() {
    QFETCH(int, handed);
    QFETCH(int, lastByteLeft);
    QFETCH(int, firstReplyByte);
    QFETCH(int, baud);
    QFETCH(bool, wireTime);
    QFETCH(int, expected);
    QFETCH(int, source);
    QFETCH(bool, beforeRequestLeft);
    const auto optionalMicros = [](int us) {
        return us < 0 ? std::nullopt : std::optional(TrafficMicros(us));
    };
    const ReplyTime result = ComputeReplyTime(TrafficMicros(handed), optionalMicros(lastByteLeft),
                                              optionalMicros(firstReplyByte), 8,
                                              LineSettings{baud, ParityCode::None, 8, 1}, wireTime);
    QCOMPARE(int(result.source), source);
    QCOMPARE(result.beforeRequestLeft, beforeRequestLeft);
    QCOMPARE(result.time.has_value(), expected != -1);
    if (result.time)
        QCOMPARE(result.time->count(), expected);
}

void TestTrafficRecord::details_data() {
    using namespace traffic_details;
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no-reply") << NoReply(20ms) << "no byte within 200 ms (Response Delay 20)";
    QTest::newRow("echo-only, reply followed")
        << EchoOnly(true)
        << "only the echo of the request came back, a reply followed it - tick Echo back "
           "suppression?";
    QTest::newRow("late-reply") << LateReply(TrafficMicros(271'400), 20ms)
                                << "reply after 271.4 ms, the wait was 200 ms - Response Delay 30 "
                                   "would catch it";
    QTest::newRow("short-reply") << ShortReply(3, 7) << "3 of 7 bytes";
    QTest::newRow("bad-crc") << BadCrc(0x4A33, 0xB533) << "CRC got 4A33, expected B533";
    QTest::newRow("wrong-address") << WrongAddress(2, 1) << "slave address got 2, expected 1";
    QTest::newRow("wrong-function") << WrongFunction(0x04, 0x03) << "function got 04, expected 03";
    QTest::newRow("wrong-field") << WrongField(QStringLiteral("byte count"), 3, 2)
                                 << "byte count got 3, expected 2";
    QTest::newRow("exception 0B") << Exception(0x0B)
                                  << "exception 0B Gateway Target Device Failed to Respond";
    QTest::newRow("exception 71") << Exception(0x71) << "exception 71";
    QTest::newRow("line-errors")
        << LineErrors({3, 1, 0, 0})
        << "framing 3, parity 1, overrun 0, break 0 - baud rate or parity not the device's?";
    QTest::newRow("unsolicited") << Unsolicited(5) << "5 byte(s) between commands";
}

void TestTrafficRecord::details() {
    QFETCH(QString, detail);
    QFETCH(QString, expected);
    QCOMPARE(detail, expected);
}

// A line or a cell gives the cause and its detail as one text, without a word said twice.
void TestTrafficRecord::causeWithDetail_data() {
    using namespace traffic_details;
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("expected");
    QTest::newRow("exception, its name once")
        << "exception" << Exception(0x02) << "exception 02 Illegal Data Address";
    QTest::newRow("exception of no standard name")
        << "exception" << Exception(0x71) << "exception 71";
    QTest::newRow("another cause keeps its colon")
        << "bad-crc" << BadCrc(0x4A33, 0xB533) << "bad-crc: CRC got 4A33, expected B533";
    QTest::newRow("a detail that only begins with the same letters")
        << "exception"
        << "exceptional reply"
        << "exception: exceptional reply";
    QTest::newRow("no detail") << "ok"
                               << ""
                               << "ok";
}

void TestTrafficRecord::causeWithDetail() {
    QFETCH(QString, cause);
    QFETCH(QString, detail);
    QFETCH(QString, expected);
    QCOMPARE(traffic_details::CauseWithDetail(cause, detail), expected);
}

QTEST_GUILESS_MAIN(TestTrafficRecord)
#include "test_traffic_record.moc"
