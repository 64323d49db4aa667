// Request frames, CRC-16/MODBUS and the hex display form. The frame vectors are the worked
// examples of the MODBUS RTU layouts (slave 1, registers 0..2) plus edge words; every CRC was
// checked against an independent bitwise CRC-16/MODBUS (poly A001h, init FFFFh).

#include "modbus/frame/modbus_frame.h"

#include <QByteArray>
#include <QTest>

namespace {
enum class Request { Read, Write, WriteMulti, WriteTwo };

QByteArray ToBytes(std::span<const std::uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

std::span<const std::uint8_t> AsBytes(const QByteArray &bytes) {
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// The caller holds wider integers and passes their low 8 or 16 bits, as the test commands do.
ModbusFrame Build(Request request, int address, int reg, int value1, int value2) {
    const auto slave = static_cast<std::uint8_t>(address);
    const auto word = static_cast<std::uint16_t>(reg);
    switch (request) {
    case Request::Read:
        return BuildReadFrame(slave, word);
    case Request::Write:
        return BuildWriteFrame(slave, word, static_cast<std::uint16_t>(value1));
    case Request::WriteMulti:
        return BuildWriteMultiFrame(slave, word, static_cast<std::uint16_t>(value1));
    case Request::WriteTwo:
        break;
    }
    return BuildWriteTwoFrame(slave, word, static_cast<std::uint16_t>(value1),
                              static_cast<std::uint16_t>(value2));
}
} // namespace

Q_DECLARE_METATYPE(Request)

class TestModbusFrame : public QObject {
    Q_OBJECT
private slots:
    void requestFrames_data();
    void requestFrames();
    void crcCheckValue();
    void crcOfEmptyInput();
    void replyCrcCheck();
    void appendCrcPutsLowByteFirst();
    void byteToHex_data();
    void byteToHex();
    void capacityDropsBytesPastFortieth();
};

void TestModbusFrame::requestFrames_data() {
    QTest::addColumn<Request>("request");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value1");
    QTest::addColumn<int>("value2");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("010300000001840A")
        << Request::Read << 1 << 0 << 0 << 0 << QByteArray::fromHex("010300000001840A");
    QTest::newRow("010600010003980B")
        << Request::Write << 1 << 1 << 3 << 0 << QByteArray::fromHex("010600010003980B");
    QTest::newRow("01100001000102000A2786") << Request::WriteMulti << 1 << 1 << 10 << 0
                                            << QByteArray::fromHex("01100001000102000A2786");
    QTest::newRow("01100001000204000A01029230")
        << Request::WriteTwo << 1 << 1 << 10 << 258
        << QByteArray::fromHex("01100001000204000A01029230");
    // Register 65535 goes out as FF FF, a value of 0 as 00 00.
    QTest::newRow("F703FFFF000190B8")
        << Request::Read << 247 << 65535 << 0 << 0 << QByteArray::fromHex("F703FFFF000190B8");
    QTest::newRow("0106FFFF000089EE")
        << Request::Write << 1 << 65535 << 0 << 0 << QByteArray::fromHex("0106FFFF000089EE");
    QTest::newRow("011000000001020000A650")
        << Request::WriteMulti << 1 << 0 << 0 << 0 << QByteArray::fromHex("011000000001020000A650");
    QTest::newRow("FE10FFFF000204FFFF0000CA6C")
        << Request::WriteTwo << 254 << 65535 << 65535 << 0
        << QByteArray::fromHex("FE10FFFF000204FFFF0000CA6C");
    // Address 300 and register 70000 are cut to their low 8 and 16 bits: 44 and 4464.
    QTest::newRow("2C03117000018690 (address 300, register 70000)")
        << Request::Read << 300 << 70000 << 0 << 0 << QByteArray::fromHex("2C03117000018690");
    // Values 65536 and 70000 go out as 0 and 4464.
    QTest::newRow("01100001000204000011703FD7 (values 65536, 70000)")
        << Request::WriteTwo << 1 << 1 << 65536 << 70000
        << QByteArray::fromHex("01100001000204000011703FD7");
}

void TestModbusFrame::requestFrames() {
    QFETCH(Request, request);
    QFETCH(int, address);
    QFETCH(int, reg);
    QFETCH(int, value1);
    QFETCH(int, value2);
    QFETCH(QByteArray, expected);

    ModbusFrame frame = Build(request, address, reg, value1, value2);
    QCOMPARE(ToBytes(frame.Bytes()), expected.left(expected.size() - 2)); // the body alone
    AppendCrc(frame);
    QCOMPARE(ToBytes(frame.Bytes()), expected);
    QCOMPARE(frame.Length(), static_cast<std::size_t>(expected.size()));
}

void TestModbusFrame::crcCheckValue() {
    // The published check value of CRC-16/MODBUS over "123456789" is 4B37h, returned swapped.
    QCOMPARE(ModbusCrc16(AsBytes(QByteArrayLiteral("123456789"))), std::uint16_t{0x374B});
}

void TestModbusFrame::crcOfEmptyInput() {
    QCOMPARE(ModbusCrc16({}), std::uint16_t{0xFFFF});
}

void TestModbusFrame::replyCrcCheck() {
    const QByteArray reply = QByteArray::fromHex("0103021234B533");
    // The CRC covers every byte in front of the two CRC bytes: B5h, 33h on the line.
    QCOMPARE(ModbusCrc16(AsBytes(reply.left(5))), std::uint16_t{0xB533});
    // Run over a whole correct frame, CRC-16/MODBUS leaves no remainder.
    QCOMPARE(ModbusCrc16(AsBytes(reply)), std::uint16_t{0x0000});
}

void TestModbusFrame::appendCrcPutsLowByteFirst() {
    ModbusFrame frame;
    for (char digit : QByteArrayLiteral("123456789"))
        frame.Append(static_cast<std::uint8_t>(digit));
    AppendCrc(frame);
    QCOMPARE(frame.Length(), std::size_t{11});
    QCOMPARE(frame[9], std::uint8_t{0x37});
    QCOMPARE(frame[10], std::uint8_t{0x4B});
}

void TestModbusFrame::byteToHex_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << 0 << "00";
    QTest::newRow("10") << 10 << "0A";
    QTest::newRow("255") << 255 << "FF";
    QTest::newRow("A5h, high nibble first") << 0xA5 << "A5";
    QTest::newRow("3Ch, letters upper case") << 0x3C << "3C";
}

void TestModbusFrame::byteToHex() {
    QFETCH(int, byte);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(ByteToHex(static_cast<std::uint8_t>(byte))), expected);
}

void TestModbusFrame::capacityDropsBytesPastFortieth() {
    ModbusFrame frame;
    for (int i = 0; i < 39; ++i)
        frame.Append(static_cast<std::uint8_t>(i));
    frame.AppendWord(0xABCD); // only the high byte still fits
    QCOMPARE(frame.Length(), ModbusFrame::Capacity);
    QCOMPARE(frame[39], std::uint8_t{0xAB});

    const QByteArray full = ToBytes(frame.Bytes());
    frame.Append(0xEE);
    AppendCrc(frame);
    QCOMPARE(frame.Length(), ModbusFrame::Capacity);
    QCOMPARE(ToBytes(frame.Bytes()), full);
}

QTEST_APPLESS_MAIN(TestModbusFrame)
#include "test_modbus_frame.moc"
