// The traffic recorder through the real transactions over the scripted line: each row scripts a
// line that ends an attempt with one cause, and compares the record it leaves in the store.
// The causes' own wording comes from traffic_details, so the rows check which cause and which
// numbers were chosen, not the phrasing.

#include "engine_harness.h"

#include "link/port_control.h"
#include "modbus/attempt_recorder.h"
#include "modbus/master_session.h"
#include "modbus/reply_checks.h"
#include "modbus/traffic/traffic_details.h"
#include "modbus/traffic/traffic_store.h"
#include "modbus/transactions.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <cerrno>

Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(QList<Answer>)
Q_DECLARE_METATYPE(QList<CheckOutcome>)

namespace {

using namespace std::chrono_literals;
namespace details = traffic_details;

constexpr auto ResponseDelay = 10ms;

// In the detail column: the late reply's detail, worded with the record's own reply time.
const QString Late = QStringLiteral("late");

QString Exactly(const QString &text) {
    return QStringLiteral("^%1$").arg(QRegularExpression::escape(text));
}

// What the session's store holds, oldest first.
std::vector<TrafficRecord> Records(const MasterSession &session) {
    std::vector<TrafficRecord> records;
    const TrafficStore &store = session.Records();
    for (auto k = store.FirstSequence(); k < store.EndSequence(); ++k)
        records.push_back(store.At(k));
    return records;
}

} // namespace

// The line scripted for one row.
struct LineScript {
    bool echo = false;
    bool suppression = false;
    QList<Answer> answers;
    RetryPolicy policy{0, false};
    QList<CheckOutcome> choices;
    int dialogTicks = 0;
    std::uint32_t framingPerRequest = 0; // framing errors the kernel counts per request
    bool offline = false;
};
Q_DECLARE_METATYPE(LineScript)

namespace {

void SetUpLine(EngineRig &rig, const LineScript &script) {
    rig.session.Settings().ResponseDelay = static_cast<std::int32_t>(ResponseDelay.count());
    rig.session.SetEchoSuppression(script.suppression);
    rig.session.Retry().policy = script.policy;
    rig.line.echo = script.echo;
    rig.line.answers = script.answers;
    rig.engineHost.choices = script.choices;
    rig.engineHost.dialogTicks = script.dialogTicks;
    if (script.framingPerRequest > 0) {
        rig.port.errorCounts = LineErrorCounts{100, 0, 0, 0};
        rig.port.onSend = [&rig, script](const QByteArray &sent) {
            rig.port.errorCounts->framing += script.framingPerRequest;
            rig.line.Respond(sent);
        };
    }
}

} // namespace

class TestAttemptRecorder : public QObject {
    Q_OBJECT

private slots:
    void cause_data();
    void cause();
    void everyAttemptIsRecorded();
    void bytesBetweenTransactionsAreUnsolicited();
    void recordsNameTheirPortAndSlave();
    void floodRunsOnThroughTransactions();
    void recordingOff();
    void recordShownWhileTheDialogAsks_data();
    void recordShownWhileTheDialogAsks();
    void repeatedReadsRecordedAlike_data();
    void repeatedReadsRecordedAlike();
    void lowLatencyNotedOnceAfterOpening_data();
    void lowLatencyNotedOnceAfterOpening();
};

void TestAttemptRecorder::cause_data() {
    QTest::addColumn<Request>("request");
    QTest::addColumn<LineScript>("script");
    QTest::addColumn<int>("records");     // in the store after the transaction
    QTest::addColumn<int>("index");       // the record compared
    QTest::addColumn<QString>("cause");   // its identifier
    QTest::addColumn<QString>("detail");  // a pattern its detail matches
    QTest::addColumn<int>("attempt");     // within the transaction
    QTest::addColumn<QString>("command"); // the transaction's name
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("replyTime"); // whether the record has one

    const QByteArray read = GoodReply(Request::Read);
    const QByteArray readRequest = RequestFrame(Request::Read);
    const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
    const QString readCommand = QStringLiteral("read");

    LineScript s;
    s.answers = {Reply(read)};
    row("ok") << Request::Read << s << 1 << 0 << "ok"
              << "^$" << 1 << readCommand << read << true;

    s = {};
    row("no-reply") << Request::Read << s << 1 << 0 << "no-reply"
                    << QStringLiteral("^no byte within [0-9.]+ ms \\(Response Delay 10\\)$") << 1
                    << readCommand << QByteArray() << false;

    // Suppression off on a line that echoes: the judge takes the echo for the reply.
    s = {};
    s.echo = true;
    row("echo-only, no device behind")
        << Request::Read << s << 1 << 0 << "echo-only" << Exactly(details::EchoOnly(false)) << 1
        << readCommand << readRequest << false;
    // The reply comes after the judge decided on the echo, while the dialog is open.
    s.answers = {Reply(read, 3)};
    s.policy = {0, true};
    s.dialogTicks = 6;
    row("echo-only, a reply followed")
        << Request::Read << s << 1 << 0 << "echo-only" << Exactly(details::EchoOnly(true)) << 1
        << readCommand << readRequest + read << true;
    // It came in time, together with the echo.
    s = {};
    s.echo = true;
    s.answers = {Reply(read, 0)};
    row("echo-only, a reply with the echo")
        << Request::Read << s << 1 << 0 << "echo-only" << Exactly(details::EchoOnly(true)) << 1
        << readCommand << readRequest + read << true;
    // Suppression on, with the echo and no reply.
    s = {};
    s.echo = true;
    s.suppression = true;
    row("echo-only, suppression on")
        << Request::Read << s << 1 << 0 << "echo-only" << Exactly(details::EchoOnly(false)) << 1
        << readCommand << readRequest << false;

    s = {};
    s.suppression = true;
    s.answers = {Reply(read)};
    row("no-echo") << Request::Read << s << 1 << 0 << "no-echo" << Exactly(details::NoEcho()) << 1
                   << readCommand << read << false;

    // The reply comes 15 ticks after the request, the watchdog gives up after 10; the dialog
    // stays open over it.
    const QString late = Late;
    s = {};
    s.answers = {Reply(read, 15)};
    s.policy = {0, true};
    s.dialogTicks = 20;
    row("late-reply, the dialog open")
        << Request::Read << s << 1 << 0 << "late-reply" << late << 1 << readCommand << read << true;
    // Retry chosen in the dialog: the late reply is the first attempt's, the second is answered.
    s.answers = {Reply(read, 15), Reply(read)};
    s.choices = {RetryChosen};
    row("late-reply, before the next attempt")
        << Request::Read << s << 2 << 0 << "late-reply" << late << 1 << readCommand << read << true;
    // The window retries at once: the reply the second attempt accepts may be the first's,
    // come late, and its record says so.
    row("late-reply, the next attempt answered")
        << Request::Read << s << 2 << 1 << "ok"
        << "^may be the reply to attempt 1, " << 2 << readCommand << read << false;
    // Suppression on: the echo came in time, the reply too late.
    s = {};
    s.echo = true;
    s.suppression = true;
    s.answers = {Reply(read, 15)};
    s.policy = {0, true};
    s.dialogTicks = 20;
    row("late-reply after the echo") << Request::Read << s << 1 << 0 << "late-reply" << late << 1
                                     << readCommand << readRequest + read << true;

    s = {};
    s.answers = {Reply(read.left(4))};
    row("short-reply") << Request::Read << s << 1 << 0 << "short-reply"
                       << Exactly(details::ShortReply(4, 7)) << 1 << readCommand << read.left(4)
                       << true;

    QByteArray badCrc = read;
    badCrc[6] = 0;
    s = {};
    s.answers = {Reply(badCrc)};
    row("bad-crc") << Request::Read << s << 1 << 0 << "bad-crc"
                   << Exactly(details::BadCrc(0xB500, 0xB533)) << 1 << readCommand << badCrc
                   << true;

    const QByteArray otherSlave = WithCrc(Hex("02 03 02 12 34"));
    s.answers = {Reply(otherSlave)};
    row("wrong-address") << Request::Read << s << 1 << 0 << "wrong-address"
                         << Exactly(details::WrongAddress(2, 1)) << 1 << readCommand << otherSlave
                         << true;

    const QByteArray otherFunction = WithCrc(Hex("01 04 02 12 34"));
    s.answers = {Reply(otherFunction)};
    row("wrong-function") << Request::Read << s << 1 << 0 << "wrong-function"
                          << Exactly(details::WrongFunction(4, 3)) << 1 << readCommand
                          << otherFunction << true;

    const QByteArray count = WithCrc(Hex("01 03 03 12 34"));
    s.answers = {Reply(count)};
    row("wrong-field, byte count")
        << Request::Read << s << 1 << 0 << "wrong-field"
        << Exactly(details::WrongField("byte count", 3, 2)) << 1 << readCommand << count << true;

    const QByteArray reg = WithCrc(Hex("01 06 00 02 00 03"));
    s.answers = {Reply(reg)};
    row("wrong-field, register") << Request::WriteSingle << s << 1 << 0 << "wrong-field"
                                 << Exactly(details::WrongField("register", 2, 1)) << 1
                                 << QStringLiteral("write") << reg << true;

    const QByteArray refused = WithCrc(Hex("01 90 02"));
    s.answers = {Reply(refused)};
    row("exception to a write") << Request::WriteMulti << s << 1 << 0 << "exception"
                                << Exactly(details::Exception(2)) << 1 << QStringLiteral("write10")
                                << refused << true;
    // A read's check knows no exception replies; the record still names the slave's word.
    const QByteArray readRefused = WithCrc(Hex("01 83 02"));
    s.answers = {Reply(readRefused)};
    row("exception to a read") << Request::Read << s << 1 << 0 << "exception"
                               << Exactly(details::Exception(2)) << 1 << readCommand << readRefused
                               << true;
    // The marker without a whole exception frame is only a short reply.
    s.answers = {Reply(readRefused.left(4))};
    row("exception marker, cut short")
        << Request::Read << s << 1 << 0 << "short-reply" << Exactly(details::ShortReply(4, 7)) << 1
        << readCommand << readRefused.left(4) << true;

    // A baud rate mismatch: garbage with a wrong CRC, and the kernel counted framing errors.
    const QByteArray garbage = Hex("F0 0F 3C C3 F0 0F 3C");
    s = {};
    s.answers = {Reply(garbage)};
    s.framingPerRequest = 5;
    row("line-errors beat a bad CRC")
        << Request::Read << s << 1 << 0 << "line-errors"
        << Exactly(details::LineErrors({5, 0, 0, 0})) << 1 << readCommand << garbage << true;
    s.answers = {};
    row("line-errors beat no reply")
        << Request::Read << s << 1 << 0 << "line-errors"
        << Exactly(details::LineErrors({5, 0, 0, 0})) << 1 << readCommand << QByteArray() << false;

    s = {};
    s.offline = true;
    row("port-offline") << Request::WriteTwo << s << 1 << 0 << "port-offline"
                        << Exactly(details::PortOffline()) << 1 << QStringLiteral("write2")
                        << QByteArray() << false;
}

void TestAttemptRecorder::cause() {
    QFETCH(Request, request);
    QFETCH(LineScript, script);
    QFETCH(int, index);

    EngineRig rig;
    SetUpLine(rig, script);
    if (script.offline)
        rig.session.Link().Vanished();

    std::uint16_t value = 0;
    TransactionFor(rig.session, request, value);
    QCoreApplication::processEvents(); // nothing more may come

    const auto records = Records(rig.session);
    QTEST(int(records.size()), "records");
    const TrafficRecord &record = records.at(static_cast<std::size_t>(index));
    QTEST(QString::fromLatin1(CauseId(record.cause)), "cause");
    QFETCH(QString, detail);
    if (detail == Late) {
        QVERIFY(record.replyTime);
        // The wait a record states is the one that ran, which this rig does not pace.
        const QString waitRan = QRegularExpression::escape(QStringLiteral("the wait was 0 ms"));
        const QString expected =
            QRegularExpression::escape(
                details::LateReply(*record.replyTime, std::chrono::microseconds::zero()))
                .replace(waitRan, QStringLiteral("the wait was [0-9.]+ ms"));
        QVERIFY2(QRegularExpression(QLatin1Char('^') + expected + QLatin1Char('$'))
                     .match(record.detail.ToString())
                     .hasMatch(),
                 qPrintable(record.detail.ToString()));
    } else {
        QVERIFY2(QRegularExpression(detail).match(record.detail.ToString()).hasMatch(),
                 qPrintable(record.detail));
    }
    QTEST(int(record.attempt), "attempt");
    QTEST(record.command, "command");
    QCOMPARE(int(record.slave), 1);
    QCOMPARE(int(record.function), int(std::uint8_t(RequestFrame(request).at(1))));
    QCOMPARE(record.request, RequestFrame(request));
    QTEST(record.received, "received");
    QTEST(record.replyTime.has_value(), "replyTime");
    // A reply in doubt came, but its time is not the attempt's.
    QCOMPARE(record.replyTimeSource == ReplyTimeSource::None ||
                 record.replyTimeSource == ReplyTimeSource::InDoubt,
             !record.replyTime.has_value());
    if (record.replyTime) {
        QVERIFY(record.firstReplyByte && record.lastReplyByte && record.longestGap);
        QVERIFY(*record.firstReplyByte <= *record.lastReplyByte);
        QVERIFY(record.replyTime->count() >= 0);
    }
    QCOMPARE(record.lineErrors.has_value(), script.framingPerRequest > 0);
}

// Four silent retries and a fifth failure: five records, numbered, the same request each.
void TestAttemptRecorder::everyAttemptIsRecorded() {
    EngineRig rig;
    rig.session.Retry().policy = {4, false};
    std::uint16_t value = 0;
    QVERIFY(!ReadRegister(rig.session, 1, 0, value));
    const auto records = Records(rig.session);
    QCOMPARE(records.size(), std::size_t(5));
    for (std::size_t k = 0; k < records.size(); ++k) {
        QCOMPARE(int(records[k].attempt), int(k) + 1);
        QCOMPARE(records[k].cause, TrafficCause::NoReply);
        QCOMPARE(records[k].request, RequestFrame(Request::Read));
        if (k > 0)
            QVERIFY(records[k].monotonicUs >= records[k - 1].monotonicUs);
    }

    // The next transaction counts from 1 again.
    rig.line.answers = {Reply(GoodReply(Request::Read))};
    QVERIFY(ReadRegister(rig.session, 1, 0, value));
    QCOMPARE(int(Records(rig.session).back().attempt), 1);
    QCOMPARE(Records(rig.session).back().cause, TrafficCause::Ok);
}

// Noise on an idle line is unsolicited; a reply that came after its transaction had given up,
// while the caller listened on, names that attempt a late reply; once another record came
// between, bytes are nobody's.
void TestAttemptRecorder::bytesBetweenTransactionsAreUnsolicited() {
    EngineRig rig;
    const QByteArray noise = Hex("55 AA 00");
    rig.port.Deliver(noise);
    QCoreApplication::processEvents();
    auto records = Records(rig.session);
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].cause, TrafficCause::Unsolicited);
    QCOMPARE(records[0].detail.ToString(), details::Unsolicited(3));
    QCOMPARE(records[0].received, noise);
    QCOMPARE(int(records[0].attempt), 0);
    QVERIFY(records[0].command.isEmpty());

    // From here on the store and the recorder start afresh, recording.
    rig.session.Recorder().Reset();
    rig.session.Records().Clear();
    const QByteArray read = GoodReply(Request::Read);
    rig.line.answers = {Reply(read, 15)};
    rig.session.Retry().policy = {0, false};
    std::uint16_t value = 0;
    QVERIFY(!ReadRegister(rig.session, 1, 0, value));
    // The event loop goes on, as the window's does between commands, until the reply is due.
    const int until = rig.clock.Now() + 20;
    while (rig.clock.Now() < until)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    records = Records(rig.session);
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].cause, TrafficCause::LateReply);
    QCOMPARE(records[0].received, read);
    QVERIFY(records[0].replyTime);
    QVERIFY2(records[0].detail.startsWith(u"reply after "), qPrintable(records[0].detail));

    // Bytes that follow each other without a pause are one burst, one record with their count;
    // after a pause of more than 50 ms, a new one.
    rig.port.Deliver(noise);
    QCoreApplication::processEvents();
    rig.port.Deliver(noise);
    QCoreApplication::processEvents();
    records = Records(rig.session);
    QCOMPARE(records.size(), std::size_t(2));
    QCOMPARE(records[0].cause, TrafficCause::LateReply);
    QCOMPARE(records[1].cause, TrafficCause::Unsolicited);
    QCOMPARE(records[1].received, noise + noise);
    QCOMPARE(records[1].detail.ToString(), details::Unsolicited(6));
    QTest::qWait(120);
    rig.port.Deliver(noise);
    QCoreApplication::processEvents();
    records = Records(rig.session);
    QCOMPARE(records.size(), std::size_t(3));
    QCOMPARE(records[2].cause, TrafficCause::Unsolicited);
    QCOMPARE(records[2].received, noise);
}

// One store holds what went through every port the user chose, to every slave: each record
// names its own, bytes nobody asked for included.
void TestAttemptRecorder::recordsNameTheirPortAndSlave() {
    EngineRig rig;
    rig.line.answers = {Reply(GoodReply(Request::Read))};
    std::uint16_t value = 0;
    QVERIFY(ReadRegister(rig.session, 1, 0, value));

    rig.session.Link().Close();
    rig.linkHost.selected = 2; // Com3
    rig.session.Link().Open();
    rig.session.Retry().policy = {0, false};
    QVERIFY(!ReadRegister(rig.session, 17, 0, value));
    rig.port.Deliver(Hex("55 AA"));
    QCoreApplication::processEvents();

    const auto records = Records(rig.session);
    QCOMPARE(records.size(), std::size_t(3));
    QCOMPARE(int(records[0].comNumber), 1);
    QCOMPARE(int(records[0].slave), 1);
    QCOMPARE(int(records[1].comNumber), 3);
    QCOMPARE(int(records[1].slave), 17);
    QCOMPARE(records[2].cause, TrafficCause::Unsolicited);
    QCOMPARE(int(records[2].comNumber), 3);
    QCOMPARE(details::PortName(records[1].comNumber), "COM3");
    QCOMPARE(details::PortName(0), "");
}

// A flood goes on while transactions run: the bytes between them join the burst that began
// before, whose record grows its count behind the attempts' records, instead of one record per
// transaction. The burst is over after a pause.
void TestAttemptRecorder::floodRunsOnThroughTransactions() {
    EngineRig rig;
    const QByteArray noise = Hex("55 AA 00");
    rig.port.Deliver(noise);
    QCoreApplication::processEvents();
    QCOMPARE(rig.session.Recorder().GrowingBurst(), std::optional<std::uint64_t>(0));
    rig.session.Retry().policy = {0, false};
    std::uint16_t value = 0;
    for (int k = 0; k < 3; ++k) {
        rig.line.answers = {Reply(GoodReply(Request::Read))};
        QVERIFY(ReadRegister(rig.session, 1, 0, value));
        rig.port.Deliver(noise);
        QCoreApplication::processEvents();
    }
    auto records = Records(rig.session);
    QCOMPARE(records.size(), std::size_t(4));
    QCOMPARE(records[0].cause, TrafficCause::Unsolicited);
    QCOMPARE(records[0].received, noise + noise + noise + noise);
    QCOMPARE(records[0].detail.ToString(), details::Unsolicited(12));
    for (std::size_t k = 1; k < 4; ++k)
        QCOMPARE(records[k].cause, TrafficCause::Ok);
    QCOMPARE(rig.session.Recorder().GrowingBurst(), std::optional<std::uint64_t>(0));
    QTest::qWait(120);
    QVERIFY(!rig.session.Recorder().GrowingBurst());
    rig.port.Deliver(noise);
    QCoreApplication::processEvents();
    records = Records(rig.session);
    QCOMPARE(records.size(), std::size_t(5));
    QCOMPARE(records[4].detail.ToString(), details::Unsolicited(3));
}

// Off, the transactions leave no record and bytes on the line none either; on again, they do.
void TestAttemptRecorder::recordingOff() {
    EngineRig rig;
    rig.line.answers = {Reply(GoodReply(Request::Read))};
    rig.session.Recorder().SetRecording(false);
    std::uint16_t value = 0;
    QVERIFY(ReadRegister(rig.session, 1, 0, value));
    QCOMPARE(value, 0x1234);
    rig.port.Deliver(Hex("55"));
    QCoreApplication::processEvents();
    QCOMPARE(rig.session.Records().Size(), std::size_t(0));

    rig.session.Recorder().SetRecording(true);
    QVERIFY(ReadRegister(rig.session, 1, 0, value));
    rig.port.Deliver(Hex("55"));
    QCoreApplication::processEvents();
    const auto records = Records(rig.session);
    QCOMPARE(records.size(), std::size_t(2));
    QCOMPARE(records[0].cause, TrafficCause::Ok);
    QCOMPARE(records[1].cause, TrafficCause::Unsolicited);
}

// The attempt's record is in the store while the error dialog asks the user, so the traffic
// window can show it then; the reply that comes while the dialog is open completes it, and the
// store tells its views. A user who cleared the store meanwhile finds it stays empty.
void TestAttemptRecorder::recordShownWhileTheDialogAsks_data() {
    QTest::addColumn<bool>("clearMeanwhile");
    QTest::newRow("completed") << false;
    QTest::newRow("cleared while asking") << true;
}

void TestAttemptRecorder::recordShownWhileTheDialogAsks() {
    QFETCH(bool, clearMeanwhile);
    EngineRig rig;
    rig.session.Settings().ResponseDelay = static_cast<std::int32_t>(ResponseDelay.count());
    rig.session.Retry().policy = {0, true};
    rig.line.answers = {Reply(GoodReply(Request::Read), 15)};
    rig.engineHost.dialogTicks = 20;
    std::vector<TrafficRecord> whileAsking;
    rig.clock.After(13, [&] {
        whileAsking = Records(rig.session);
        if (clearMeanwhile)
            rig.session.Records().Clear();
    });
    QSignalSpy completed(&rig.session.Records(), &TrafficStore::NewestReplaced);
    std::uint16_t value = 0;
    QVERIFY(!ReadRegister(rig.session, 1, 0, value));
    QCOMPARE(rig.engineHost.dialogs.size(), 1);

    QCOMPARE(whileAsking.size(), std::size_t(1));
    QCOMPARE(whileAsking[0].cause, TrafficCause::NoReply);
    const auto records = Records(rig.session);
    if (clearMeanwhile) {
        QCOMPARE(records.size(), std::size_t(0));
        QCOMPARE(completed.count(), 0);
        return;
    }
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].cause, TrafficCause::LateReply);
    QCOMPARE(records[0].received, GoodReply(Request::Read));
    QCOMPARE(completed.count(), 1);
}

// A command read again and again, the commonest traffic, is recorded in every detail as the
// first read was: the same request, command and notes, each attempt's own reply and timing.
void TestAttemptRecorder::repeatedReadsRecordedAlike_data() {
    const QByteArray good = GoodReply(Request::Read);
    const QByteArray other = Hex("01 03 02 43 21 49 6C"); // another value, its CRC right
    QTest::addColumn<LineScript>("script");
    QTest::addColumn<int>("reads");
    QTest::addColumn<QList<QByteArray>>("received"); // of each record
    QTest::addColumn<QList<int>>("attempts");
    LineScript steady;
    steady.answers = {Reply(good), Reply(good), Reply(good)};
    QTest::newRow("steady") << steady << 3 << QList<QByteArray>{good, good, good}
                            << QList<int>{1, 1, 1};
    LineScript changing;
    changing.answers = {Reply(good), Reply(other), Reply(other), Reply(good)};
    QTest::newRow("value changes")
        << changing << 4 << QList<QByteArray>{good, other, other, good} << QList<int>{1, 1, 1, 1};
    LineScript echoed = steady;
    echoed.echo = true;
    echoed.suppression = true;
    const QByteArray withEcho = RequestFrame(Request::Read) + good;
    QTest::newRow("echo suppressed")
        << echoed << 3 << QList<QByteArray>{withEcho, withEcho, withEcho} << QList<int>{1, 1, 1};
    LineScript counted = steady; // counted, yet the reply came whole: accepted, its counts kept
    counted.framingPerRequest = 1;
    QTest::newRow("line errors counted")
        << counted << 3 << QList<QByteArray>{good, good, good} << QList<int>{1, 1, 1};
    LineScript retried;
    retried.policy = {1, false};
    retried.answers = {Answer{}, Reply(good), Reply(good)};
    QTest::newRow("after a silent retry")
        << retried << 2 << QList<QByteArray>{{}, good, good} << QList<int>{1, 2, 1};
}

void TestAttemptRecorder::repeatedReadsRecordedAlike() {
    QFETCH(LineScript, script);
    QFETCH(int, reads);
    QFETCH(QList<QByteArray>, received);
    QFETCH(QList<int>, attempts);
    EngineRig rig;
    SetUpLine(rig, script);
    std::uint16_t value = 0;
    for (int k = 0; k < reads; ++k)
        QVERIFY(ReadRegister(rig.session, 1, 0, value));

    const auto records = Records(rig.session);
    QCOMPARE(records.size(), std::size_t(received.size()));
    const TrafficRecord &first = records.front(); // made in full: nothing to repeat yet
    for (std::size_t k = 0; k < records.size(); ++k) {
        const TrafficRecord &record = records[k];
        QCOMPARE(record.received, received[qsizetype(k)]);
        QCOMPARE(int(record.attempt), attempts[qsizetype(k)]);
        QCOMPARE(record.command, first.command);
        QCOMPARE(int(record.slave), 1);
        QCOMPARE(int(record.function), 0x03);
        QCOMPARE(int(record.reg), 0);
        QCOMPARE(record.request, RequestFrame(Request::Read));
        QCOMPARE(record.notes, first.notes);
        QCOMPARE(record.lineErrors.has_value(), script.framingPerRequest > 0);
        if (record.lineErrors)
            QCOMPARE(record.lineErrors->framing, script.framingPerRequest);
        if (k > 0)
            QVERIFY(record.monotonicUs >= records[k - 1].monotonicUs);
        if (record.received.isEmpty()) {
            QCOMPARE(record.cause, TrafficCause::NoReply);
            continue;
        }
        QCOMPARE(record.cause, TrafficCause::Ok);
        // A reply right after a retry of an unanswered attempt may be that attempt's: named so,
        // and with no reply time of its own.
        if (k > 0 && records[k - 1].cause == TrafficCause::NoReply && record.attempt > 1) {
            QVERIFY2(record.detail.startsWith(u"may be the reply to attempt"),
                     qPrintable(record.detail));
            QVERIFY(!record.replyTime);
            continue;
        }
        QVERIFY2(record.detail.isEmpty(), qPrintable(record.detail));
        QVERIFY(record.replyTime && record.firstReplyByte && record.lastReplyByte);
        QCOMPARE(record.replyTimeSource, ReplyTimeSource::Computed);
        QVERIFY(*record.firstReplyByte >= record.handedToDriver);
        QVERIFY(*record.lastReplyByte >= *record.firstReplyByte);
    }
    // Equal replies are kept once.
    for (std::size_t k = 1; k < records.size(); ++k)
        if (records[k].received == records[k - 1].received)
            QCOMPARE(records[k].received.constData(), records[k - 1].received.constData());
}

void TestAttemptRecorder::lowLatencyNotedOnceAfterOpening_data() {
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("note");
    using S = LowLatencyState;
    QTest::newRow("not wanted: nothing said") << false << int(S::On) << 0 << QString();
    QTest::newRow("on") << true << int(S::On) << 0 << QStringLiteral("low-latency reads: on");
    QTest::newRow("refused: EPERM")
        << true << int(S::Refused) << EPERM
        << QStringLiteral("low-latency reads: refused by the driver (Operation not permitted)");
    QTest::newRow("taken, not kept")
        << true << int(S::Refused) << 0
        << QStringLiteral("low-latency reads: refused by the driver (the flag did not stay set)");
    QTest::newRow("pty") << true << int(S::PseudoTerminal) << ENOTTY
                         << QStringLiteral("low-latency reads: not available on a "
                                           "pseudo-terminal");
    QTest::newRow("no serial settings: EINVAL")
        << true << int(S::NoSerialSettings) << EINVAL
        << QStringLiteral("low-latency reads: not available: the driver has no serial settings "
                          "(Invalid argument)");
    QTest::newRow("tcp") << true << int(S::Network) << 0
                         << QStringLiteral("low-latency reads: not available over TCP (the device "
                                           "server keeps its own timing)");
}

// The first attempt after an opening says what came of low-latency reads, beside its own cause;
// the attempts after it do not repeat it until the port opens again or the choice changes.
void TestAttemptRecorder::lowLatencyNotedOnceAfterOpening() {
    QFETCH(bool, wanted);
    QFETCH(int, state);
    QFETCH(int, error);
    QFETCH(QString, note);
    EngineRig rig;
    PortLink &link = rig.session.Link();
    link.Close();
    rig.port.lowLatencyAnswer = {static_cast<LowLatencyState>(state), error};
    link.SetLowLatency(wanted);
    link.Open();
    rig.line.answers = {Reply(GoodReply(Request::Read))};
    std::uint16_t value = 0;
    QVERIFY(ReadRegister(rig.session, 1, 0, value));
    QVERIFY(ReadRegister(rig.session, 1, 0, value));
    auto records = Records(rig.session);
    QCOMPARE(records.size(), std::size_t(2));
    QCOMPARE(records[0].cause, TrafficCause::Ok);
    QCOMPARE(records[0].detail.ToString(), note);
    QCOMPARE(records[1].detail.ToString(), QString());

    // Given up on the open port: nothing to tell. Asked for again: the next attempt tells.
    link.SetLowLatency(false);
    QVERIFY(ReadRegister(rig.session, 1, 0, value));
    link.SetLowLatency(true);
    QVERIFY(ReadRegister(rig.session, 1, 0, value));
    records = Records(rig.session);
    QCOMPARE(records.size(), std::size_t(4));
    QCOMPARE(records[2].detail.ToString(), QString());
    if (wanted)
        QCOMPARE(records[3].detail.ToString(), note);
}

QTEST_GUILESS_MAIN(TestAttemptRecorder)
#include "test_attempt_recorder.moc"
