// The player's conversation: every fault kind in each cycle of twelve transactions, each frame's
// CRC valid except the garbled replies', the gaps each fault stands for, and the same seed
// giving the same conversation.

#include "conversation.h"
#include "sim_crc.h"

#include <QStringList>
#include <QTest>

class TestConversation : public QObject {
    Q_OBJECT
private slots:
    void everyFaultInACycle_data();
    void everyFaultInACycle();
    void seedRepeatsTheConversation();
};

// Seeds and lengths vary, but both lengths are multiples of 12, so the closing check can demand
// each fault once per cycle.
void TestConversation::everyFaultInACycle_data() {
    QTest::addColumn<int>("transactions");
    QTest::addColumn<int>("seed");
    QTest::newRow("one cycle") << 12 << 1;
    QTest::newRow("three cycles, another seed") << 36 << 77;
}

void TestConversation::everyFaultInACycle() {
    QFETCH(int, transactions);
    QFETCH(int, seed);
    sim::ConversationPlan plan;
    plan.transactions = transactions;
    plan.seed = static_cast<std::uint64_t>(seed);
    const std::vector<sim::PlayedFrame> frames = sim::PlanConversation(plan);
    QStringList faults;
    int requests = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const sim::PlayedFrame &frame = frames[i];
        faults << QString::fromStdString(frame.fault);
        // Noise carries no CRC and is no request, so its bytes are only checked to lie in 248 to
        // 255, then the frame is skipped.
        if (frame.role == "noise") {
            for (std::uint8_t byte : frame.bytes)
                QVERIFY(byte > 247); // never a slave address
            continue;
        }
        // Only the reply of a bad-crc transaction is garbled; its request must still carry a valid
        // CRC.
        QCOMPARE(sim::CrcMatches(frame.bytes), frame.fault != "bad-crc" || frame.role != "reply");
        if (frame.role == "request") {
            ++requests;
            const bool answered = frame.fault != "no-reply";
            // A request is answered exactly when the very next frame is a reply; the bounds test
            // lets an unanswered request stand last.
            QCOMPARE(i + 1 < frames.size() && frames[i + 1].role == "reply", answered);
            if (frame.fault == "zero-gap")
                QCOMPARE(frame.gapBeforeChars, 0.0);
            else if (frame.fault == "short-gap")
                QVERIFY(frame.gapBeforeChars < 3.5);
            else if (i > 0)
                QVERIFY(frame.gapBeforeChars >= 3.5);
        }
    }
    QCOMPARE(requests, transactions);
    // One per cycle at the least: 12 transactions ask for 1 of each, 36 for 3.
    for (const char *fault : {"exception", "no-reply", "bad-crc", "noise", "zero-gap", "short-gap"})
        QVERIFY2(faults.count(QLatin1String(fault)) >= transactions / 12, fault);
}

void TestConversation::seedRepeatsTheConversation() {
    sim::ConversationPlan plan;
    const auto first = sim::PlanConversation(plan);
    const auto again = sim::PlanConversation(plan);
    plan.seed = 2;
    const auto other = sim::PlanConversation(plan);
    // Equal sizes come first, since the loop indexes both lists by the length of the first.
    QCOMPARE(first.size(), again.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        QCOMPARE(first[i].bytes, again[i].bytes);
    // A different length already counts as a difference, and the loop is then skipped, so other is
    // never indexed past its end.
    bool differs = first.size() != other.size();
    for (std::size_t i = 0; !differs && i < first.size(); ++i)
        differs = first[i].bytes != other[i].bytes;
    QVERIFY(differs);
}

QTEST_GUILESS_MAIN(TestConversation)
#include "test_conversation.moc"
