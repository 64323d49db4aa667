// The hex text the window shows of a request and a reply, and the label that keeps it between
// attempts: a kept text must never outlive the bytes it was made of.

#include "modbus/frame/modbus_frame.h"
#include "modbus/reply_texts.h"

#include <QtTest>
#include <array>
#include <vector>

Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

class TestReplyTexts : public QObject {
    Q_OBJECT

private slots:
    void hexLabelText_data();
    void hexLabelText();
    void hexLabelFollowsItsBytes();
};

void TestReplyTexts::hexLabelText_data() {
    QTest::addColumn<std::vector<std::uint8_t>>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << std::vector<std::uint8_t>{} << QString();
    QTest::newRow("zero") << std::vector<std::uint8_t>{0x00} << QStringLiteral("00 ");
    QTest::newRow("letters upper case, high nibble first")
        << std::vector<std::uint8_t>{0xA5, 0x3C, 0xFF} << QStringLiteral("A5 3C FF ");
    ModbusFrame built = BuildReadFrame(1, 0);
    AppendCrc(built);
    QTest::newRow("a read request as built")
        << std::vector<std::uint8_t>(built.Bytes().begin(), built.Bytes().end())
        << QStringLiteral("01 03 00 00 00 01 84 0A ");
    QTest::newRow("a read request")
        << std::vector<std::uint8_t>{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}
        << QStringLiteral("01 03 00 00 00 01 84 0A ");
}

void TestReplyTexts::hexLabelText() {
    QFETCH(std::vector<std::uint8_t>, bytes);
    QFETCH(QString, text);
    QCOMPARE(HexLabelText(bytes), text);
    QCOMPARE(HexLabel().Of(bytes), text);
}

// The label is handed the same buffer with other contents, as the reception buffer is from one
// attempt to the next, and bytes of another length; each time its text is theirs.
void TestReplyTexts::hexLabelFollowsItsBytes() {
    HexLabel label;
    std::array<std::uint8_t, 3> buffer{0x01, 0x03, 0x02};
    QCOMPARE(label.Of(buffer), QStringLiteral("01 03 02 "));
    QCOMPARE(label.Of(buffer), QStringLiteral("01 03 02 "));
    buffer[2] = 0x83;
    QCOMPARE(label.Of(buffer), QStringLiteral("01 03 83 "));
    QCOMPARE(label.Of(std::span(buffer).first(2)), QStringLiteral("01 03 "));
    QCOMPARE(label.Of({}), QString());
    QCOMPARE(label.Of(buffer), QStringLiteral("01 03 83 "));
}

QTEST_GUILESS_MAIN(TestReplyTexts)
#include "test_reply_texts.moc"
