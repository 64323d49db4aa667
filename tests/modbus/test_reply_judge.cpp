// The judgement of a reply's bytes, row by row: what was received (hex, the echo included where
// the line echoes) against what the request expects. Every CRC in the rows was worked out with an
// independent bitwise CRC-16/MODBUS (poly A001h, init FFFFh); the layouts are those of the
// MODBUS RTU replies to a read of one register (03h), a write (06h) and a 10h write.

#include "modbus/frame/frame_layout.h"
#include "modbus/frame/modbus_frame.h"
#include "modbus/reply_judge.h"

#include <QByteArray>
#include <QTest>

namespace {

// The kinds of request the rows can expect a reply to; Expectation turns each into the values that
// JudgeReply compares.
enum class Expect { Read, WriteSingle, WriteMulti };

// Slave 1, register 1 for the writes, byte count 2 for the read.
ReplyExpectation Expectation(Expect kind, bool echo) {
    // With echo set, the reply starts behind the request: at position 8 for 03h and 06h, and at 11
    // for a 10h write of one register. The length of the reply itself does not depend on the echo.
    switch (kind) {
    case Expect::Read:
        // One field byte is compared, the byte count 2; the 0 beside it is a filler, as the 1
        // after the pair says. The closing false means that a read has no exception reply.
        return {1,
                FunctionReadHolding,
                {2, 0},
                1,
                ReplyStart(echo, RequestLength(FunctionReadHolding)),
                ReplyLength(FunctionReadHolding),
                false};
    case Expect::WriteSingle:
        // Here both field bytes count: register 0001h, high byte first. The closing true allows a
        // five-byte exception reply.
        return {1,
                FunctionWriteSingle,
                {0, 1},
                2,
                ReplyStart(echo, RequestLength(FunctionWriteSingle)),
                ReplyLength(FunctionWriteSingle),
                true};
    case Expect::WriteMulti:
        // Leaves the switch for the return below, so that the function ends in a return whatever
        // value it is given.
        break;
    }
    // The 1 in RequestLength is the number of registers written. It moves the start of the reply
    // behind an echo, while the reply has 8 bytes for any number.
    return {1,
            FunctionWriteMultiple,
            {0, 1},
            2,
            ReplyStart(echo, RequestLength(FunctionWriteMultiple, 1)),
            ReplyLength(FunctionWriteMultiple),
            true};
}

// Wraps the bytes in a span without copying them, so the array has to live until JudgeReply
// returns; a temporary in the caller's expression does. The arrived flag is passed separately
// because an empty buffer alone cannot tell silence from an event that brought no byte.
Judgement Judge(const QByteArray &received, bool arrived, const ReplyExpectation &expected) {
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t *>(received.constData()),
        static_cast<std::size_t>(received.size()));
    return JudgeReply(bytes, arrived, expected);
}

// A judgement with nothing set but its verdict. Comparing against it also demands that no
// exception code and no error code were filled in.
Judgement Of(Verdict verdict) {
    return {verdict};
}

} // namespace

// Needed for the columns of these types, and placed after the unnamed namespace because the macro
// belongs at global scope and Expect has to be defined by then.
Q_DECLARE_METATYPE(Expect)
Q_DECLARE_METATYPE(Verdict)
Q_DECLARE_METATYPE(Presence)

class TestReplyJudge : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data, so the two have to be
    // renamed together.
    void lengthsFromTheFrames_data();
    void lengthsFromTheFrames();
    void verdict_data();
    void verdict();
    void exceptionReply_data();
    void exceptionReply();
    void shortReplyCarriesItsErrorCode();
    void nothingArrived();
    void presenceOfAScannedAddress_data();
    void presenceOfAScannedAddress();
};

// Every length the engine uses agrees with the frames the tester actually builds.
void TestReplyJudge::lengthsFromTheFrames_data() {
    QTest::addColumn<int>("built");
    QTest::addColumn<int>("computed");
    // The builders leave the CRC out, so it is appended to this copy first; the lengths under test
    // include its two bytes.
    auto withCrc = [](ModbusFrame frame) {
        AppendCrc(frame);
        return static_cast<int>(frame.Length());
    };
    QTest::newRow("03h") << withCrc(BuildReadFrame(1, 0))
                         << int(RequestLength(FunctionReadHolding));
    QTest::newRow("06h") << withCrc(BuildWriteFrame(1, 0, 7))
                         << int(RequestLength(FunctionWriteSingle));
    // Eleven bytes: address, function, two for the register, two for the quantity, the byte count,
    // two for the value and two for the CRC. A second value makes it 13.
    QTest::newRow("10h one") << withCrc(BuildWriteMultiFrame(1, 0, 7))
                             << int(RequestLength(FunctionWriteMultiple, 1));
    QTest::newRow("10h two") << withCrc(BuildWriteTwoFrame(1, 0, 7, 8))
                             << int(RequestLength(FunctionWriteMultiple, 2));
    // The replies come from the slave and have no builder here, so their lengths are written out:
    // address, function, byte count, two data bytes and two CRC bytes make 7.
    QTest::newRow("03h reply") << 7 << int(ReplyLength(FunctionReadHolding));
    QTest::newRow("06h reply") << 8 << int(ReplyLength(FunctionWriteSingle));
    QTest::newRow("10h reply") << 8 << int(ReplyLength(FunctionWriteMultiple));
    // Address, function, code and two CRC bytes.
    QTest::newRow("exception reply") << 5 << int(ExceptionReplyLength);
}

void TestReplyJudge::lengthsFromTheFrames() {
    QFETCH(int, built);
    QFETCH(int, computed);
    QCOMPARE(computed, built);
}

void TestReplyJudge::verdict_data() {
    QTest::addColumn<Expect>("expect");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<Verdict>("verdict");
    // The echoes used in front of replies, 8, 8 and 11 bytes long. Their lengths have to match the
    // request lengths in Expectation, or the reply would be looked for at the wrong place.
    const QByteArray readEcho = QByteArray::fromHex("010300000001840A");
    const QByteArray writeEcho = QByteArray::fromHex("010600010003980B");
    const QByteArray multiEcho = QByteArray::fromHex("0110000100010200"
                                                     "07E643");

    // Reads.
    QTest::newRow("0103021234B533")
        << Expect::Read << false << QByteArray::fromHex("0103021234B533") << Verdict::Accepted;
    // The two bytes beyond the expected seven are left out of the judgement; they neither spoil
    // the CRC nor make the reply too long.
    QTest::newRow("0103021234B533 and more")
        << Expect::Read << false << QByteArray::fromHex("0103021234B53300FF") << Verdict::Accepted;
    // 15 bytes, judged from position 8 on.
    QTest::newRow("echo 0103021234B533")
        << Expect::Read << true << readEcho + QByteArray::fromHex("0103021234B533")
        << Verdict::Accepted;
    // Address 05 where 01 is expected; the next two rows do the same for the function and the byte
    // count.
    QTest::newRow("0503021234 44F3")
        << Expect::Read << false << QByteArray::fromHex("050302123444F3") << Verdict::WrongAddress;
    QTest::newRow("0104021234B447")
        << Expect::Read << false << QByteArray::fromHex("0104021234B447") << Verdict::WrongFunction;
    QTest::newRow("0103041234 5532")
        << Expect::Read << false << QByteArray::fromHex("01030412345532") << Verdict::WrongField;
    // The last byte is 34 instead of 33, so every field fits and the CRC alone decides.
    QTest::newRow("0103021234B534")
        << Expect::Read << false << QByteArray::fromHex("0103021234B534") << Verdict::BadCrc;
    // The address comes first even where the CRC is wrong as well.
    QTest::newRow("0503021234B533")
        << Expect::Read << false << QByteArray::fromHex("0503021234B533") << Verdict::WrongAddress;
    // Address, function and byte count are right, but the length is judged before the fields.
    QTest::newRow("010302 short") << Expect::Read << false << QByteArray::fromHex("010302")
                                  << Verdict::ShortReply;
    // Only the echo: the reply has not begun.
    QTest::newRow("echo only") << Expect::Read << true << readEcho << Verdict::ShortReply;
    // A read knows no exception reply: five bytes are a short reply.
    QTest::newRow("0183 02C0F1 read")
        << Expect::Read << false << QByteArray::fromHex("018302C0F1") << Verdict::ShortReply;

    // Writes.
    QTest::newRow("010600010003980B")
        << Expect::WriteSingle << false << QByteArray::fromHex("010600010003980B")
        << Verdict::Accepted;
    QTest::newRow("echo 010600010003980B")
        << Expect::WriteSingle << true << writeEcho + QByteArray::fromHex("010600010003980B")
        << Verdict::Accepted;
    // Register 2 with the CRC of the frame for register 1: both are wrong, and the verdict shows
    // that the field is looked at before the CRC.
    QTest::newRow("0106000200 03 crc")
        << Expect::WriteSingle << false << QByteArray::fromHex("010600020003980B")
        << Verdict::WrongField;
    QTest::newRow("0110000100015009")
        << Expect::WriteMulti << false << QByteArray::fromHex("0110000100015009")
        << Verdict::Accepted;
    // The reply starts at position 11, behind the longer echo of a 10h write, and ends at count
    // 19.
    QTest::newRow("echo 0110000100015009")
        << Expect::WriteMulti << true << multiEcho + QByteArray::fromHex("0110000100015009")
        << Verdict::Accepted;
    QTest::newRow("01100001 short")
        << Expect::WriteMulti << false << QByteArray::fromHex("01100001") << Verdict::ShortReply;
}

void TestReplyJudge::verdict() {
    QFETCH(Expect, expect);
    QFETCH(bool, echo);
    QFETCH(QByteArray, received);
    QFETCH(Verdict, verdict);
    // The rows all have something received, so the arrived flag is fixed at true; the silent case
    // is tested in nothingArrived.
    QCOMPARE(Judge(received, true, Expectation(expect, echo)).verdict, verdict);
}

// Five bytes where a write reply of eight was expected.
void TestReplyJudge::exceptionReply_data() {
    QTest::addColumn<Expect>("expect");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QByteArray>("received");
    // -1 lies outside the range of a code byte and so cannot be mistaken for a code.
    QTest::addColumn<int>("code"); // -1: no exception reply
    const QByteArray writeEcho = QByteArray::fromHex("010600010003980B");
    QTest::newRow("018602C3A1") << Expect::WriteSingle << false << QByteArray::fromHex("018602C3A1")
                                << 2;
    // 13 bytes: the five of the exception reply are counted from position 8, not from the start of
    // the buffer.
    QTest::newRow("echo 018602C3A1")
        << Expect::WriteSingle << true << writeEcho + QByteArray::fromHex("018602C3A1") << 2;
    QTest::newRow("0190030C01") << Expect::WriteMulti << false << QByteArray::fromHex("0190030C01")
                                << 3;
    // Five bytes that are not this slave's exception reply to this request.
    QTest::newRow("02860233A1 other slave")
        << Expect::WriteSingle << false << QByteArray::fromHex("02860233A1") << -1;
    // 83h marks an exception to 03h. It has the high bit set, but it does not answer the 06h
    // request.
    QTest::newRow("018302C0F1 other function")
        << Expect::WriteSingle << false << QByteArray::fromHex("018302C0F1") << -1;
    QTest::newRow("018602C3A2 bad CRC")
        << Expect::WriteSingle << false << QByteArray::fromHex("018602C3A2") << -1;
    // The first five bytes of a good reply: the right length and address, but a function byte
    // without the marker.
    QTest::newRow("0106000100 cut short")
        << Expect::WriteSingle << false << QByteArray::fromHex("0106000100") << -1;
    // FFh has the high bit set, yet it is neither the expected address nor 90h.
    QTest::newRow("FFFFFFFFFF noise")
        << Expect::WriteMulti << false << QByteArray::fromHex("FFFFFFFFFF") << -1;
}

void TestReplyJudge::exceptionReply() {
    QFETCH(Expect, expect);
    QFETCH(bool, echo);
    QFETCH(QByteArray, received);
    QFETCH(int, code);
    const Judgement judgement = Judge(received, true, Expectation(expect, echo));
    // Only the verdict is compared here. Some of these rows, such as the one with the bad CRC,
    // still carry the marker in their function byte, so the judgement may also name an error code.
    if (code < 0) {
        QCOMPARE(judgement.verdict, Verdict::ShortReply);
        return;
    }
    // The whole judgement is compared, code included. The extra parentheses keep the commas inside
    // the braces from being taken as macro arguments.
    QCOMPARE(judgement, (Judgement{Verdict::Exception, static_cast<std::uint8_t>(code)}));
}

// A short reply whose function byte carries the exception marker names it; one that stops
// before its function byte, or carries another, does not.
void TestReplyJudge::shortReplyCarriesItsErrorCode() {
    const ReplyExpectation write = Expectation(Expect::WriteSingle, false);
    // Two bytes are enough: the error code is the function byte itself, 86h, while the exception
    // code stays 0 because this is not an exception reply.
    QCOMPARE(Judge(QByteArray::fromHex("0186"), true, write),
             (Judgement{Verdict::ShortReply, 0, true, 0x86}));
    QCOMPARE(Judge(QByteArray::fromHex("01"), true, write), Of(Verdict::ShortReply));
    QCOMPARE(Judge(QByteArray::fromHex("010600"), true, write), Of(Verdict::ShortReply));
    // The same frame length that would be an exception reply to a write is a short reply to a
    // read, but its function byte 83h is still reported.
    const ReplyExpectation read = Expectation(Expect::Read, false);
    QCOMPARE(Judge(QByteArray::fromHex("018302C0F1"), true, read),
             (Judgement{Verdict::ShortReply, 0, true, 0x83}));
}

void TestReplyJudge::nothingArrived() {
    // Without an arrival the verdict is NoReply and not ShortReply. The second case holds even
    // where an echo was expected, since not even that came in.
    QCOMPARE(Judge({}, false, Expectation(Expect::Read, false)), Of(Verdict::NoReply));
    QCOMPARE(Judge({}, false, Expectation(Expect::WriteMulti, true)), Of(Verdict::NoReply));
}

// Slave 4, register 02B0h: the request's first seven bytes, 04 03 02 B0 00 01 84, hold together
// as a reply of slave 4 with value B000h, CRC and all.
void TestReplyJudge::presenceOfAScannedAddress_data() {
    QTest::addColumn<int>("slave");
    QTest::addColumn<int>("reg");
    QTest::addColumn<QByteArray>("received"); // hex; R stands for the request
    QTest::addColumn<bool>("suppressed");
    QTest::addColumn<Presence>("presence");
    QTest::newRow("nothing") << 1 << 0 << QByteArray() << false << Presence::Absent;
    QTest::newRow("a reply") << 1 << 0 << QByteArray("0103021234B533") << false
                             << Presence::Answered;
    // A refusal also proves that there is a slave at the address, so it counts as an answer
    // although it carries no value.
    QTest::newRow("an exception reply")
        << 1 << 0 << QByteArray("018302C0F1") << false << Presence::Answered;
    // A well-formed reply from slave 2 says nothing about slave 1.
    QTest::newRow("another slave's reply")
        << 1 << 0 << QByteArray("0203021234F133") << false << Presence::Absent;
    QTest::newRow("the echo alone") << 1 << 0 << QByteArray("R") << false << Presence::EchoOnly;
    // The echo is recognised by comparison with the request, so the reply behind it is found even
    // though suppression is off.
    QTest::newRow("the echo, then the reply")
        << 1 << 0 << QByteArray("R0103021234B533") << false << Presence::Answered;
    QTest::newRow("suppressed echo, then the reply")
        << 1 << 0 << QByteArray("R0103021234B533") << true << Presence::Answered;
    // An echo has to be ruled out before the bytes are tried as a reply, or an empty address would
    // be reported as answered.
    QTest::newRow("an echo that reads as a reply")
        << 4 << 0x02B0 << QByteArray("R") << false << Presence::EchoOnly;
    // Exactly the seven bytes of a read reply, so the length gives no hint; being the beginning of
    // the request is what marks them as an echo.
    QTest::newRow("that echo cut after seven bytes")
        << 4 << 0x02B0 << QByteArray("0403") + "02B0000184" << false << Presence::EchoOnly;
    // After the first copy is set aside, the second again reads as a reply and has to be
    // recognised as an echo too. The next row asks for the same with the first copy already
    // suppressed.
    QTest::newRow("that echo twice")
        << 4 << 0x02B0 << QByteArray("RR") << false << Presence::EchoOnly;
    QTest::newRow("that echo twice, the first suppressed")
        << 4 << 0x02B0 << QByteArray("RR") << true << Presence::EchoOnly;
    // The first seven bytes are those of the request, followed by a byte 55h. The noise behind
    // them must not turn the cut echo into an answer.
    QTest::newRow("that echo cut, then noise")
        << 4 << 0x02B0 << QByteArray("040302B000018455") << false << Presence::EchoOnly;
}

void TestReplyJudge::presenceOfAScannedAddress() {
    QFETCH(int, slave);
    QFETCH(int, reg);
    QFETCH(QByteArray, received);
    QFETCH(bool, suppressed);
    QFETCH(Presence, presence);
    ModbusFrame request =
        BuildReadFrame(static_cast<std::uint8_t>(slave), static_cast<std::uint16_t>(reg));
    // The CRC has to be in place before the bytes are taken, because the echo on the line includes
    // it.
    AppendCrc(request);
    const auto requestBytes = request.Bytes();
    const QByteArray requestHex = QByteArray(reinterpret_cast<const char *>(requestBytes.data()),
                                             static_cast<qsizetype>(requestBytes.size()))
                                      .toHex();
    // R is replaced while the text is still hex: fromHex skips characters that are not hex digits,
    // so an R left in would vanish unnoticed. The replacement works on a copy of the column, and
    // the result is kept in a variable because the span below points into it.
    const QByteArray bytes = QByteArray::fromHex(QByteArray(received).replace("R", requestHex));
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t *>(bytes.data()),
                                             static_cast<std::size_t>(bytes.size()));
    QCOMPARE(PresenceAfter(span, requestBytes, static_cast<std::uint8_t>(slave), suppressed),
             presence);
}

// No application object is created: the functions under test work on bytes alone and need no event
// loop.
QTEST_APPLESS_MAIN(TestReplyJudge)
#include "test_reply_judge.moc"
