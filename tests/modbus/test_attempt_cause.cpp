// The cause named for an accepted write: the window's write checks compare the register only,
// so a reply that repeats another value (06h) or quantity (10h) than was written is accepted
// there; its record names the difference. Frames from the MODBUS application protocol's
// examples, with their CRCs worked out here.

#include "engine_harness.h"

#include "modbus/attempt_cause.h"
#include "modbus/frame/frame_layout.h"
#include "modbus/frame/modbus_frame.h"

#include <QtTest>

namespace {

std::span<const std::uint8_t> Bytes(const QByteArray &bytes) {
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

} // namespace

class TestAttemptCause : public QObject {
    Q_OBJECT

private slots:
    void acceptedWrites_data();
    void acceptedWrites();
};

void TestAttemptCause::acceptedWrites_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("detail");
    const int ok = int(TrafficCause::Ok);
    const int wrongField = int(TrafficCause::WrongField);
    QTest::newRow("06h, the value repeated")
        << WithCrc(Hex("01 06 00 01 00 03")) << WithCrc(Hex("01 06 00 01 00 03")) << ok << "";
    QTest::newRow("06h, another value")
        << WithCrc(Hex("01 06 00 01 00 03")) << WithCrc(Hex("01 06 00 01 00 04")) << wrongField
        << "value got 4, expected 3";
    QTest::newRow("10h, the quantity repeated") << WithCrc(Hex("01 10 00 01 00 02 04 00 0A 01 02"))
                                                << WithCrc(Hex("01 10 00 01 00 02")) << ok << "";
    QTest::newRow("10h, another quantity")
        << WithCrc(Hex("01 10 00 01 00 02 04 00 0A 01 02")) << WithCrc(Hex("01 10 00 01 00 01"))
        << wrongField << "quantity got 1, expected 2";
    QTest::newRow("03h accepted") << WithCrc(Hex("01 03 00 00 00 01"))
                                  << WithCrc(Hex("01 03 02 12 34")) << ok << "";
}

void TestAttemptCause::acceptedWrites() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, cause);
    QFETCH(QString, detail);
    const auto function = static_cast<std::uint8_t>(request.at(1));
    ReplyExpectation expected;
    expected.slaveAddress = 1;
    expected.replyFunction = function;
    expected.length = ReplyLength(function);
    AttemptFacts facts;
    facts.request = Bytes(request);
    facts.received = Bytes(reply);
    facts.expected = expected;
    facts.judgement = {Verdict::Accepted};
    const NamedCause named = NameCause(facts);
    QCOMPARE(int(named.cause), cause);
    if (detail.isEmpty())
        QVERIFY2(named.detail.isEmpty(), qPrintable(named.detail));
    else
        QVERIFY2(named.detail.startsWith(detail), qPrintable(named.detail));
}

QTEST_GUILESS_MAIN(TestAttemptCause)
#include "test_attempt_cause.moc"
