#include "modbus/reply_checks.h"

#include "modbus/frame/frame_layout.h"
#include "modbus/frame/modbus_frame.h"
#include "modbus/master_session.h"
#include "modbus/reply_judge.h"
#include "modbus/reply_texts.h"
#include "platform/time/monotonic_clock.h"

#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <utility>

namespace {

// What one check expects of the reply and how it words its failures.
struct ReplyCheck {
    ReplyExpectation expected;
    const FailureTexts &texts;
    const ExceptionTable *exceptions; // null: exception replies are only short replies
};

// The request's function decides the reply's length; the caller names the function the reply
// must carry.
ReplyExpectation Expect(const MasterSession &session, std::uint8_t requestFunction,
                        std::uint8_t slaveAddress, std::uint8_t replyFunction,
                        std::array<std::uint8_t, 2> field, std::size_t fieldLength,
                        std::size_t requestLength) {
    return {slaveAddress,
            replyFunction,
            field,
            fieldLength,
            ReplyStart(session.EchoSuppression(), requestLength),
            ReplyLength(requestFunction),
            false};
}

QString ReceivedHex(MasterSession &session, std::size_t from, std::size_t to) {
    const auto received = session.Buffer().Received();
    if (from >= received.size())
        return {};
    return session.ReceivedLabel().Of(received.subspan(from, std::min(to, received.size()) - from));
}

// How long a wait first listens to the port alone: nine tenths of the response delay, so the
// listen ends before the watchdog period does, and no longer than PortAloneLongest. A device
// that answers at once is heard without a pass of the whole event loop, which on a fast line
// costs more than the exchange; the window waits no longer than this for it. Not shorter: a
// wake-up set nearer than the kernel's next tick (4 ms at 250 Hz) has the kernel reprogram its
// hardware timer when the wait begins and again when the reply ends it, which on a virtual
// machine took a third of a read's CPU (a 1 ms bound: 19 us a read; 4 ms or more: 12.5 us).
constexpr std::chrono::milliseconds PortAloneLongest{10};

std::chrono::milliseconds PortAloneFirst(const MasterSession &session) {
    const std::chrono::milliseconds nineTenths{session.Settings().ResponseDelay * 9 / 10};
    return std::clamp(nineTenths, std::chrono::milliseconds(1), PortAloneLongest);
}

// Each wait lasts at most one watchdog period. Its first pass listens to the port alone; every
// pass after that serves the loop, so bytes that keep coming cannot starve the window or the
// watchdog's ticks.
template <typename Condition> void PumpWithinWatchdog(MasterSession &session, Condition condition) {
    bool first = true;
    session.Waits().PumpUntilOrWatchdog(condition, [&session, &first] {
        if (std::exchange(first, false) && session.Link().WaitOnPortAlone(PortAloneFirst(session)))
            return;
        PumpMessages();
    });
}

// A wait of our own modes: it ends once the condition holds or the monotonic clock has reached
// a whole watchdog period after it began; never sooner. The watchdog's ticks, counted afresh
// from the start, only wake the loop to look at the clock. Returns the deadline.
template <typename Condition>
std::chrono::microseconds PumpUntilDeadline(MasterSession &session, Condition condition) {
    const std::chrono::microseconds deadline = MonotonicNow() + session.Timers().WatchdogPeriod();
    session.Timers().RestartWatchdogPhase();
    TickWaits &waits = session.Waits();
    waits.RestartWatchdog();
    // Whatever drives the ticks, the loop wakes at the deadline.
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.setTimerType(Qt::PreciseTimer);
    wakeUp.start(std::chrono::ceil<std::chrono::milliseconds>(deadline - MonotonicNow()));
    bool first = true;
    while (!condition() && MonotonicNow() < deadline) {
        if (waits.WatchdogExpired())
            waits.RestartWatchdog(); // its ticks came early: the next one wakes the loop again
        if (std::exchange(first, false) && session.Link().WaitOnPortAlone(PortAloneFirst(session)))
            continue;
        PumpMessages();
    }
    return deadline;
}

// One wait for the reply, as the session's policy has it: the deadline it ended at, where it
// had one.
template <typename Condition>
std::optional<std::chrono::microseconds> WaitForReply(MasterSession &session, Condition condition) {
    if (session.Retry().policy.deadlines)
        return PumpUntilDeadline(session, condition);
    PumpWithinWatchdog(session, condition);
    return std::nullopt;
}

// What the judge is to look at: the bytes as they stood at the deadline of the wait that was
// still running when they came, by their time stamps. A loop that ran late (a busy machine)
// may have taken bytes after the deadline before it saw that the time was up; they did not
// come in time, and the record names them a late reply with their true time.
struct Heard {
    std::span<const std::uint8_t> bytes;
    bool arrived = false;
    std::optional<std::chrono::microseconds> judgedAt; // the deadline the judge stands at
};

Heard HeardByDeadlines(MasterSession &session, std::optional<std::chrono::microseconds> first,
                       std::optional<std::chrono::microseconds> rest, std::size_t end) {
    const ReceiveBuffer &buffer = session.Buffer();
    Heard heard{buffer.Received(), buffer.dataArrived, std::nullopt};
    const AttemptRecorder *stamps = session.ActiveRecorder();
    if (!first || !stamps || !buffer.dataArrived)
        return heard;
    if (stamps->CountBy(*first) == 0)
        return {{}, false, first};
    if (rest) {
        const auto byRest = static_cast<std::size_t>(stamps->CountBy(*rest));
        if (byRest < std::min(end, heard.bytes.size()))
            return {heard.bytes.first(byRest), true, rest};
    }
    return heard;
}

// The first four failures of a transaction go again unasked; from the fifth on the user
// decides, with no silent retries any more.
bool UserDecides(MasterSession &session) {
    RetryState &retry = session.Retry();
    return ++retry.count >= retry.policy.silentRetries + 1;
}

// The dialog, or Abort where nobody is there to ask.
CheckOutcome Ask(MasterSession &session, const QString &message, ErrorDialogMode mode) {
    return session.Retry().policy.askUser ? session.Host().ShowCommError(message, mode) : Abort;
}

CheckOutcome CountedFailure(MasterSession &session, const char *message) {
    if (!UserDecides(session))
        return AutoRetry;
    return Ask(session, QString::fromLatin1(message), IgnoreDisabled);
}

// The slave refused the write: the user hears at once, whatever the retry count holds.
CheckOutcome ExceptionReply(MasterSession &session, const ReplyCheck &check, std::uint8_t code) {
    const ExceptionRow &row = check.exceptions->LookUp(code);
    return Ask(session, ExceptionMessage(row), row.mode);
}

QString ShortReplyMessage(const Judgement &judgement) {
    if (judgement.shortWithErrorCode)
        return ErrorCodeMessage(judgement.functionByte);
    return QString::fromLatin1(NotEnoughDataText);
}

CheckOutcome ShortReply(MasterSession &session, const ReplyCheck &check,
                        const Judgement &judgement) {
    CheckOutcome outcome = AutoRetry;
    if (judgement.shortWithErrorCode && session.Retry().policy.exceptionEnds)
        outcome = Abort;
    else if (UserDecides(session))
        outcome = Ask(session, ShortReplyMessage(judgement), IgnoreDisabled);
    // Read only now: bytes that came in while the dialog was open are shown too.
    session.Host().SetLabelReceive(
        ReceivedHex(session, check.expected.start, session.Buffer().Received().size()));
    return outcome;
}

const char *MismatchText(const FailureTexts &texts, Verdict verdict) {
    switch (verdict) {
    case Verdict::NoReply:
        return texts.noReply;
    case Verdict::WrongAddress:
        return texts.slaveAddress;
    case Verdict::WrongFunction:
        return texts.functionCode;
    case Verdict::WrongField:
        return texts.replyField;
    default:
        return texts.crc;
    }
}

CheckOutcome Act(MasterSession &session, const ReplyCheck &check, const Judgement &judgement) {
    switch (judgement.verdict) {
    case Verdict::Accepted:
        session.Host().SetLabelReceive(
            ReceivedHex(session, check.expected.start, check.expected.End()));
        return Accepted;
    case Verdict::Exception:
        return ExceptionReply(session, check, judgement.exceptionCode);
    case Verdict::ShortReply:
        return ShortReply(session, check, judgement);
    default:
        return CountedFailure(session, MismatchText(check.texts, judgement.verdict));
    }
}

// A session that is to stop (the repeat test's Stop, Ctrl+C on the command line) waits no
// longer for the reply: the attempt under way ends within one tick of the watchdog.
CheckOutcome RunCheck(MasterSession &session, const ReplyCheck &check) {
    const ReceiveBuffer &buffer = session.Buffer();
    const RetryState &retry = session.Retry();
    const auto end = static_cast<std::int32_t>(check.expected.End());
    const auto first = WaitForReply(session, [&] { return buffer.dataArrived || retry.stopping; });
    std::optional<std::chrono::microseconds> rest;
    if (buffer.dataArrived)
        rest = WaitForReply(session, [&] { return buffer.count >= end || retry.stopping; });
    ReplyExpectation expected = check.expected;
    expected.exceptionsExpected = check.exceptions != nullptr;
    const Heard heard = HeardByDeadlines(session, first, rest, check.expected.End());
    const Judgement judgement = JudgeReply(heard.bytes, heard.arrived, expected);
    session.Retry().replyMayFollow =
        judgement.verdict == Verdict::NoReply ||
        (judgement.verdict == Verdict::ShortReply && !judgement.shortWithErrorCode);
    session.Retry().replyEnd = expected.End();
    if (AttemptRecorder *recorder = session.ActiveRecorder())
        recorder->Judged(expected, judgement, retry.stopping, heard.judgedAt);
    return Act(session, check, judgement);
}

std::array<std::uint8_t, 2> RegisterBytes(std::uint16_t reg) {
    return {static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg & 0xFF)};
}

} // namespace

CheckOutcome CheckReadReply(MasterSession &session, std::uint8_t slaveAddress,
                            std::uint8_t replyFunction, std::uint8_t byteCount) {
    return RunCheck(session, {Expect(session, FunctionReadHolding, slaveAddress, replyFunction,
                                     {byteCount, 0}, 1, RequestLength(FunctionReadHolding)),
                              ReadFailureTexts, nullptr});
}

CheckOutcome CheckWriteSingleReply(MasterSession &session, std::uint8_t slaveAddress,
                                   std::uint8_t replyFunction, std::uint16_t reg) {
    return RunCheck(session, {Expect(session, FunctionWriteSingle, slaveAddress, replyFunction,
                                     RegisterBytes(reg), 2, RequestLength(FunctionWriteSingle)),
                              WriteFailureTexts, &WriteSingleExceptions});
}

CheckOutcome CheckWriteMultipleReply(MasterSession &session, std::uint8_t slaveAddress,
                                     std::uint8_t replyFunction, std::uint16_t reg,
                                     std::uint8_t requestLength) {
    return RunCheck(session, {Expect(session, FunctionWriteMultiple, slaveAddress, replyFunction,
                                     RegisterBytes(reg), 2, requestLength),
                              WriteFailureTexts, &WriteMultipleExceptions});
}
