// The four register transactions against a scripted line: each row is the line's answer to
// every request and the user's choices in the error dialog; the test compares the result, the
// value read, the requests that went out, Label_send and Label_receive, the dialogs, RetryCount
// and the Delay tick that follows a successful write. Rows marked "known frame" use replies
// written out byte for byte, CRC included.

#include "engine_harness.h"

#include "link/port_control.h"
#include "link/receive_buffer.h"
#include "modbus/master_session.h"
#include "modbus/reply_checks.h"
#include "modbus/transactions.h"

#include <QCoreApplication>
#include <QTest>
#include <utility>

// Runs register transactions against a rig whose port, line, clock and dialog answers are
// simulated. The data rows hold the line's script and the expected outcome; exchange loads a row
// into a fresh EngineRig, dirties the state an earlier exchange could have left, makes one
// blocking call through TransactionFor and compares what the rig recorded. Two further tests cover
// a port that has gone offline and the retry count across several dialogs. Answers and choices
// must be in place before the call, because the transaction has already finished when it returns.
Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(QList<Answer>)
Q_DECLARE_METATYPE(QList<CheckOutcome>)

namespace {

// Joins mode and message so that one list comparison checks kind, wording, number and order of the
// dialogs: Dialog(0, "No message received!") gives "0|No message received!".
QString Dialog(int mode, const QString &message) {
    return QStringLiteral("%1|%2").arg(mode).arg(message);
}

// Anything but Read counts as a write, so a new kind of read request would have to be added here,
// or its value would go unchecked.
bool IsWrite(Request request) {
    return request != Request::Read;
}

// Bytes left in the buffer by an earlier exchange or by line noise: every attempt starts clean.
void SoilReceiveBuffer(ReceiveBuffer &buffer) {
    // These open like a read reply carrying FFFF, with 00 00 in the place of the CRC, so they
    // would stand in front of the real answer if an attempt kept them.
    for (char byte : Hex("01 03 02 FF FF 00 00"))
        buffer.Append(static_cast<std::uint8_t>(byte));
    // The flag is left over as well, so dropping the stale bytes alone is not enough.
    buffer.dataArrived = true;
}

// Lies outside 0 to 65535, so it cannot be confused with a register value.
constexpr int NoValue = -1;

} // namespace

class TestTransactions : public QObject {
    Q_OBJECT

private slots:
    void exchange_data();
    void exchange();
    void offlinePortSendsNothing_data();
    void offlinePortSendsNothing();
    void retryPolicyAcrossAttempts();
};

void TestTransactions::exchange_data() {
    // Rows must stream their cells in this column order and with exactly these types, which is why
    // even empty lists are written out as O{} and QStringList{}.
    QTest::addColumn<Request>("request");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QList<Answer>>("answers"); // per request; the last repeats
    QTest::addColumn<QList<CheckOutcome>>("choices");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("value"); // of a read; NoValue for writes
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<int>("retryCount");
    QTest::addColumn<QString>("labelReceive");

    using O = QList<CheckOutcome>;
    const QList<Answer> silence{Answer{}};
    // The receive label's text when the transaction has put no reply into it.
    const QString untouched = QStringLiteral("-");
    const QByteArray read = GoodReply(Request::Read);

    QTest::newRow("read 4660 (known frame)")
        << Request::Read << false << QList<Answer>{Reply(read)} << O{} << true << 4660 << 1
        << QStringList{} << 0 << HexText(read);
    const QByteArray readMax = WithCrc(Hex("01 03 02 FF FF"));
    QTest::newRow("read 65535") << Request::Read << false << QList<Answer>{Reply(readMax)} << O{}
                                << true << 65535 << 1 << QStringList{} << 0 << HexText(readMax);
    // The echoed request takes bytes 0 to 7; address, function and byte count of the reply follow
    // at 8 to 10, which puts the value at 11 and 12. The label is expected to show the reply
    // without the echo.
    const QByteArray readBeef = WithCrc(Hex("01 03 02 BE EF"));
    QTest::newRow("read after the echo: value from bytes 11 and 12")
        << Request::Read << true << QList<Answer>{Reply(readBeef)} << O{} << true << 0xBEEF << 1
        << QStringList{} << 0 << HexText(readBeef);
    // A truncated reply and a garbled one are both retried without a dialog; the count stays at 2
    // after the success.
    QTest::newRow("read fails twice, then 4660")
        << Request::Read << false
        << QList<Answer>{Reply(Hex("01 03")), Reply(Hex("FF FF FF")), Reply(read)} << O{} << true
        << 4660 << 3 << QStringList{} << 2 << HexText(read);
    // The dialog comes after the fifth failure. A failed read must also set the value to 0.
    QTest::newRow("read, silent slave, Abort")
        << Request::Read << false << silence << O{Abort} << false << 0 << 5
        << QStringList{Dialog(0, "No message received!")} << 5 << untouched;
    // Retry allows one request, not another five: 5 + 1 = 6 requests, and the sixth failure opens
    // the second dialog at once.
    QTest::newRow("read, silent slave, Retry sends one more, Abort")
        << Request::Read << false << silence << O{RetryChosen, Abort} << false << 0 << 6
        << QStringList(2, Dialog(0, "No message received!")) << 6 << untouched;
    QTest::newRow("read, silent slave, Retry, then answers")
        << Request::Read << false << QList<Answer>{{}, {}, {}, {}, {}, Reply(read)}
        << O{RetryChosen} << true << 4660 << 6 << QStringList{Dialog(0, "No message received!")}
        << 5 << HexText(read);
    // A read treats an exception reply as a failed attempt and repeats it five times, yet still
    // shows its bytes in the label.
    QTest::newRow("read, exception reply, Abort")
        << Request::Read << false << QList<Answer>{Reply(Hex("01 83 02 C0 F1"))} << O{Abort}
        << false << 0 << 5 << QStringList{Dialog(0, "Error Code: 83 Hex. received!")} << 5
        << HexText(Hex("01 83 02 C0 F1"));

    // The three writes share their cases; only the frames differ. An exception reply carries the
    // function code with its top bit set, so 06 comes back as 86 and 10 as 90.
    for (const auto &[name, request] :
         {std::pair{"06h", Request::WriteSingle}, std::pair{"10h one", Request::WriteMulti},
          std::pair{"10h two", Request::WriteTwo}}) {
        const QByteArray good = GoodReply(request);
        const QByteArray refused =
            request == Request::WriteSingle ? Hex("01 86 02 C3 A1") : Hex("01 90 02 CD C1");
        QTest::addRow("%s accepted", name)
            << request << false << QList<Answer>{Reply(good)} << O{} << true << NoValue << 1
            << QStringList{} << 0 << HexText(good);
        QTest::addRow("%s accepted after the echo", name)
            << request << true << QList<Answer>{Reply(good)} << O{} << true << NoValue << 1
            << QStringList{} << 0 << HexText(good);
        // The write text has a blank before the exclamation mark and the read text has none; the
        // comparison is exact.
        QTest::addRow("%s silent slave, Abort", name)
            << request << false << silence << O{Abort} << false << NoValue << 5
            << QStringList{Dialog(0, "No message received !")} << 5 << untouched;
        // Unlike a read, a write asks at the first exception: one request, a retry count of 0 and
        // an untouched label. Ignore makes the transaction return true although the slave refused.
        QTest::addRow("%s register exception, Ignore", name)
            << request << false << QList<Answer>{Reply(refused)} << O{Accepted} << true << NoValue
            << 1 << QStringList{Dialog(1, "?? Register No. Error Reported!")} << 0 << untouched;
        QTest::addRow("%s register exception, Retry, then accepted", name)
            << request << false << QList<Answer>{Reply(refused), Reply(good)} << O{RetryChosen}
            << true << NoValue << 2 << QStringList{Dialog(1, "?? Register No. Error Reported!")}
            << 0 << HexText(good);
    }
    QTest::newRow("10h two, echo on, exception, Abort")
        << Request::WriteTwo << true << QList<Answer>{Reply(WithCrc(Hex("01 90 22")))} << O{Abort}
        << false << NoValue << 1 << QStringList{Dialog(1, "?? Write-in Error reported by!")} << 0
        << untouched;
    // Exception code 01 opens a mode 0 dialog, where 02 and 22 in the rows above open mode 1.
    QTest::newRow("10h one, function exception, Abort")
        << Request::WriteMulti << false << QList<Answer>{Reply(WithCrc(Hex("01 90 01")))}
        << O{Abort} << false << NoValue << 1
        << QStringList{Dialog(0, "?? Function Error reported!")} << 0 << untouched;
}

void TestTransactions::exchange() {
    QFETCH(Request, request);
    QFETCH(bool, echo);
    QFETCH(QList<Answer>, answers);
    QFETCH(QList<CheckOutcome>, choices);
    QFETCH(bool, result);
    QFETCH(int, requests);

    EngineRig rig;
    // Session and line must agree on the echo, or the reply would be looked for at the wrong
    // offset.
    rig.session.SetEchoSuppression(echo);
    rig.line.echo = echo;
    rig.line.answers = answers;
    rig.engineHost.choices = choices;
    QStringList labelAtSend;
    // The label is copied before the line responds, which proves it was set before the request
    // left. This hook has to call Respond itself, or the line would stay silent.
    rig.port.onSend = [&](const QByteArray &sent) {
        labelAtSend << rig.engineHost.labelSend;
        rig.line.Respond(sent);
    };
    SoilReceiveBuffer(rig.session.Buffer());
    // A leftover count must not carry over: the rows expect counts that start from 0.
    rig.session.Retry().count = 99;

    // No row expects 12345, so a read that leaves the value alone is noticed.
    std::uint16_t value = 12345;
    QCOMPARE(TransactionFor(rig.session, request, value), result);
    // Taken right after the call, so it covers just the ticks between the last report to the host
    // and the return.
    const int ticksAfterVerdict = rig.clock.Now() - rig.engineHost.ticksAtLastReport;

    if (!IsWrite(request))
        QTEST(int(value), "value");
    // Every attempt sends the same freshly built request, shown before it leaves.
    const QString frameText = HexText(RequestFrame(request));
    QCOMPARE(rig.port.sent, QList<QByteArray>(requests, RequestFrame(request)));
    QCOMPARE(labelAtSend, QStringList(requests, frameText));
    QCOMPARE(rig.engineHost.sendLabels, QStringList(requests, frameText));
    QTEST(rig.engineHost.dialogs, "dialogs");
    QTEST(int(rig.session.Retry().count), "retryCount");
    QTEST(rig.engineHost.labelReceive, "labelReceive");
    // A choice left over means that fewer dialogs appeared than the row scripted.
    QVERIFY(rig.engineHost.choices.isEmpty());
    // A write that went through waits for a Delay tick before it returns; a read does not.
    if (result && IsWrite(request))
        QVERIFY2(ticksAfterVerdict >= 1, "the write returned without waiting for a Delay tick");
    if (result && !IsWrite(request))
        QCOMPARE(ticksAfterVerdict, 0);
}

void TestTransactions::offlinePortSendsNothing_data() {
    QTest::addColumn<Request>("request");
    QTest::newRow("read") << Request::Read;
    QTest::newRow("06h") << Request::WriteSingle;
    QTest::newRow("10h one") << Request::WriteMulti;
    QTest::newRow("10h two") << Request::WriteTwo;
}

void TestTransactions::offlinePortSendsNothing() {
    QFETCH(Request, request);
    EngineRig rig;
    rig.session.Link().Vanished();
    // A good reply is ready, so the failure below can only come from the offline port.
    rig.line.answers = {Reply(GoodReply(request))};

    std::uint16_t value = 12345;
    QVERIFY(!TransactionFor(rig.session, request, value));

    if (!IsWrite(request))
        QCOMPARE(value, 0);
    QVERIFY(rig.port.sent.isEmpty());
    // The offline error goes to the link's host, once, and not to the engine's dialogs.
    QCOMPARE(rig.linkHost.errors, QStringList{QString::fromLatin1(OfflineText)});
    QCOMPARE(rig.engineHost.labelSend, HexText(RequestFrame(request)));
    QCOMPARE(rig.engineHost.labelReceive, QStringLiteral("-"));
    QVERIFY(rig.engineHost.dialogs.isEmpty());
    QCOMPARE(rig.clock.Now(), 0); // no reply was waited for
}

// Failures before the first dialog go out again at once; after it, each one asks again, and
// the dialog's Retry does not start a new count.
void TestTransactions::retryPolicyAcrossAttempts() {
    EngineRig rig;
    rig.line.answers = {Answer{}};
    rig.engineHost.choices = {RetryChosen, RetryChosen, RetryChosen, Abort};
    QList<qsizetype> requestsAtDialog;

    std::uint16_t value = 1;
    QObject probe;
    // Records the number of dialogs at every transmission. The probe is declared after the list
    // and so destroyed first, which ends the connection while the list still exists.
    QObject::connect(&rig.port, &ComPort::Transmitted, &probe,
                     [&] { requestsAtDialog << rig.engineHost.dialogs.size(); });
    QVERIFY(!ReadRegister(rig.session, 1, 0, value));

    // Dialogs already shown when each request left: five without, then one per request.
    QCOMPARE(requestsAtDialog, (QList<qsizetype>{0, 0, 0, 0, 0, 1, 2, 3}));
    // Dialogs follow requests 5, 6, 7 and 8; the fourth is answered with Abort, leaving a count of
    // 5 + 3 = 8.
    QCOMPARE(rig.engineHost.dialogs.size(), 4);
    QCOMPARE(rig.session.Retry().count, 8);
}

QTEST_GUILESS_MAIN(TestTransactions)
#include "test_transactions.moc"
