#include "reply_checks.h"

#include "attempt_recorder.h"
#include "comm_settings.h"
#include "engine_host.h"
#include "frame_layout.h"
#include "message_pump.h"
#include "modbus_frame.h"
#include "port_control.h"
#include "receive_buffer.h"
#include "reply_judge.h"
#include "reply_texts.h"
#include "tick_waits.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

std::uint16_t RetryCount = 0;
RetryPolicy CurrentRetryPolicy;

void ResetReplyChecks() {
    RetryCount = 0;
    CurrentRetryPolicy = RetryPolicy{};
}

namespace {

// What one check expects of the reply and how it words its failures.
struct ReplyCheck {
    ReplyExpectation expected;
    const FailureTexts &texts;
    const ExceptionTable *exceptions; // null: exception replies are only short replies
};

// The request's function decides the reply's length; the caller names the function the reply
// must carry.
ReplyExpectation Expect(std::uint8_t requestFunction, std::uint8_t slaveAddress,
                        std::uint8_t replyFunction, std::array<std::uint8_t, 2> field,
                        std::size_t fieldLength, std::size_t requestLength) {
    return {slaveAddress,
            replyFunction,
            field,
            fieldLength,
            ReplyStart(EchoSuppression, requestLength),
            ReplyLength(requestFunction),
            false};
}

std::span<const std::uint8_t> ReceivedSoFar() {
    return std::span(ReceiveBuffer.bytes).subspan(1, static_cast<std::size_t>(ReceiveBuffer.count));
}

QString ReceivedHex(std::size_t from, std::size_t to) {
    static HexLabel label;
    const auto received = ReceivedSoFar();
    if (from >= received.size())
        return {};
    return label.Of(received.subspan(from, std::min(to, received.size()) - from));
}

// How long a wait first listens to the port alone: nine tenths of the response delay, so the
// listen ends before the watchdog period does, and no longer than PortAloneLongest. A device
// that answers at once is heard without a pass of the whole event loop, which on a fast line
// costs more than the exchange; the window waits no longer than this for it. Not shorter: a
// wake-up set nearer than the kernel's next tick (4 ms at 250 Hz) has the kernel reprogram its
// hardware timer when the wait begins and again when the reply ends it, which on a virtual
// machine took a third of a read's CPU (a 1 ms bound: 19 us a read; 4 ms or more: 12.5 us).
constexpr std::chrono::milliseconds PortAloneLongest{10};

std::chrono::milliseconds PortAloneFirst() {
    const std::chrono::milliseconds nineTenths{CommSettings.ResponseDelay * 9 / 10};
    return std::clamp(nineTenths, std::chrono::milliseconds(1), PortAloneLongest);
}

// Each wait lasts at most one watchdog period. Its first pass listens to the port alone; every
// pass after that serves the loop, so bytes that keep coming cannot starve the window or the
// watchdog's ticks.
template <typename Condition> void PumpWithinWatchdog(Condition condition) {
    bool first = true;
    PumpUntilOrWatchdog(condition, [&first] {
        if (std::exchange(first, false) && WaitOnPortAlone(PortAloneFirst()))
            return;
        PumpMessages();
    });
}

// The first four failures of a transaction go again unasked; from the fifth on the user
// decides, with no silent retries any more.
bool UserDecides() {
    return ++RetryCount >= CurrentRetryPolicy.silentRetries + 1;
}

// The dialog, or Abort where nobody is there to ask.
CheckOutcome Ask(const QString &message, ErrorDialogMode mode) {
    return CurrentRetryPolicy.askUser ? ShowCommError(message, mode) : Abort;
}

CheckOutcome CountedFailure(const char *message) {
    if (!UserDecides())
        return AutoRetry;
    return Ask(QString::fromLatin1(message), IgnoreDisabled);
}

// The slave refused the write: the user hears at once, whatever RetryCount holds.
CheckOutcome ExceptionReply(const ReplyCheck &check, std::uint8_t code) {
    const ExceptionRow &row = check.exceptions->LookUp(code);
    return Ask(ExceptionMessage(row), row.mode);
}

QString ShortReplyMessage(const Judgement &judgement) {
    if (judgement.shortWithErrorCode)
        return ErrorCodeMessage(judgement.functionByte);
    return QString::fromLatin1(NotEnoughDataText);
}

CheckOutcome ShortReply(const ReplyCheck &check, const Judgement &judgement) {
    CheckOutcome outcome = AutoRetry;
    if (UserDecides())
        outcome = Ask(ShortReplyMessage(judgement), IgnoreDisabled);
    // Read only now: bytes that came in while the dialog was open are shown too.
    Engine().SetLabelReceive(ReceivedHex(check.expected.start, ReceivedSoFar().size()));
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

CheckOutcome Act(const ReplyCheck &check, const Judgement &judgement) {
    switch (judgement.verdict) {
    case Verdict::Accepted:
        Engine().SetLabelReceive(ReceivedHex(check.expected.start, check.expected.End()));
        return Accepted;
    case Verdict::Exception:
        return ExceptionReply(check, judgement.exceptionCode);
    case Verdict::ShortReply:
        return ShortReply(check, judgement);
    default:
        return CountedFailure(MismatchText(check.texts, judgement.verdict));
    }
}

CheckOutcome RunCheck(const ReplyCheck &check) {
    const auto end = static_cast<std::int32_t>(check.expected.End());
    PumpWithinWatchdog([] { return ReceiveBuffer.dataArrived; });
    if (ReceiveBuffer.dataArrived)
        PumpWithinWatchdog([end] { return ReceiveBuffer.count >= end; });
    ReplyExpectation expected = check.expected;
    expected.exceptionsExpected = check.exceptions != nullptr;
    const Judgement judgement = JudgeReply(ReceivedSoFar(), ReceiveBuffer.dataArrived, expected);
    if (AttemptRecorder *recorder = ActiveRecorder())
        recorder->Judged(expected, judgement);
    return Act(check, judgement);
}

std::array<std::uint8_t, 2> RegisterBytes(std::uint16_t reg) {
    return {static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg & 0xFF)};
}

} // namespace

CheckOutcome CheckReadReply(std::uint8_t slaveAddress, std::uint8_t replyFunction,
                            std::uint8_t byteCount) {
    return RunCheck({Expect(FunctionReadHolding, slaveAddress, replyFunction, {byteCount, 0}, 1,
                            RequestLength(FunctionReadHolding)),
                     ReadFailureTexts, nullptr});
}

CheckOutcome CheckWriteSingleReply(std::uint8_t slaveAddress, std::uint8_t replyFunction,
                                   std::uint16_t reg) {
    return RunCheck({Expect(FunctionWriteSingle, slaveAddress, replyFunction, RegisterBytes(reg), 2,
                            RequestLength(FunctionWriteSingle)),
                     WriteFailureTexts, &WriteSingleExceptions});
}

CheckOutcome CheckWriteMultipleReply(std::uint8_t slaveAddress, std::uint8_t replyFunction,
                                     std::uint16_t reg, std::uint8_t requestLength) {
    return RunCheck({Expect(FunctionWriteMultiple, slaveAddress, replyFunction, RegisterBytes(reg),
                            2, requestLength),
                     WriteFailureTexts, &WriteMultipleExceptions});
}
