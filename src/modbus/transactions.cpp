#include "modbus/transactions.h"

#include "modbus/frame/frame_layout.h"
#include "modbus/frame/modbus_frame.h"
#include "modbus/master_session.h"
#include "modbus/reply_checks.h"
#include "modbus/reply_texts.h"

#include <algorithm>

namespace {

constexpr auto WriteMultiRequestLength =
    static_cast<std::uint8_t>(RequestLength(FunctionWriteMultiple, 1));
constexpr auto WriteTwoRequestLength =
    static_cast<std::uint8_t>(RequestLength(FunctionWriteMultiple, 2));

// One attempt after another, each with a freshly built request, until the reply is accepted,
// the user aborts, or the port turns out to be offline. Retry and AutoRetry go round again.
// After an attempt without a whole reply, a diagnostic mode listens on for its late window: the
// reply may still come, and it is to be heard as late, not as the next attempt's. The window
// ends early once a whole reply is in, or when the session is to stop.
void ListenForLateReply(MasterSession &session) {
    const RetryState &retry = session.Retry();
    const ReceiveBuffer &buffer = session.Buffer();
    const auto whole = static_cast<std::int32_t>(retry.replyEnd);
    if (retry.policy.lateWindow.count() <= 0 || !retry.replyMayFollow || retry.stopping)
        return;
    const auto ticks = std::min<std::int64_t>(retry.policy.lateWindow.count(), 0xFFFF);
    session.Waits().WaitSendTicksUnless(static_cast<std::uint16_t>(ticks),
                                        [&] { return buffer.count >= whole || retry.stopping; });
}

// A 06h reply repeats its request: on a line that echoes, with suppression off, the copy taken
// for the reply may be the echo, and the slave's reply then follows it. A diagnostic mode listens
// one wait for that second copy, so that it is heard as this transaction's and does not meet the
// next request; the recorder then names the echo.
void ListenForSecondCopy(MasterSession &session, std::span<const std::uint8_t> request) {
    const RetryState &retry = session.Retry();
    const ReceiveBuffer &buffer = session.Buffer();
    const auto received = buffer.Received();
    if (retry.policy.lateWindow.count() <= 0 || retry.stopping || session.EchoSuppression() ||
        request.size() < 2 || request[1] != FunctionWriteSingle ||
        received.size() < request.size() ||
        !std::equal(request.begin(), request.end(), received.begin()))
        return;
    const auto whole = static_cast<std::int32_t>(2 * request.size());
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(session.Timers().WatchdogPeriod());
    const auto ticks = std::clamp<std::int64_t>(wait.count(), 1, 0xFFFF);
    session.Waits().WaitSendTicksUnless(static_cast<std::uint16_t>(ticks),
                                        [&] { return buffer.count >= whole || retry.stopping; });
}

// Bytes that came before a request are taken first: a late reply to the attempt before
// completes that attempt's record, and nothing of it can pass for this request's reply.
template <typename Build, typename Check>
bool Attempts(MasterSession &session, Build build, Check check, std::uint32_t staleBefore) {
    session.Retry().count = 0;
    bool earlierUnanswered = false;
    for (;;) {
        ModbusFrame frame = build();
        AppendCrc(frame);
        staleBefore += session.Link().TakeWaitingInput();
        // The recorder closes the previous attempt's record with what the buffer still holds.
        AttemptRecorder *recorder = session.ActiveRecorder();
        if (recorder)
            recorder->BeginAttempt(frame.Bytes(), session.Settings().ResponseDelay,
                                   session.EchoSuppression(), staleBefore,
                                   session.Timers().WatchdogPeriod(), earlierUnanswered);
        staleBefore = 0;
        session.Buffer().Clear();
        session.Host().SetLabelSend(session.SentLabel().Of(frame.Bytes()));
        if (!session.Link().Send(frame.Bytes())) {
            if (recorder)
                recorder->SendFailed();
            return false;
        }
        const CheckOutcome outcome = check();
        if (outcome == Accepted) {
            ListenForSecondCopy(session, frame.Bytes());
            return true;
        }
        ListenForLateReply(session);
        if (recorder)
            recorder->LateWindowOver();
        if (outcome == Abort)
            return false;
        // Without a late window the same request goes again at once: a reply to it may still
        // be on its way and answer the next one.
        const RetryState &retry = session.Retry();
        earlierUnanswered = retry.replyMayFollow && retry.policy.lateWindow.count() <= 0;
    }
}

// Every attempt of the transaction is recorded, under the transaction's name. Bytes waiting
// from before are taken while no transaction runs: the recorder names them a late reply to the
// last transaction, or bytes nobody asked for.
template <typename Build, typename Check>
bool Exchange(MasterSession &session, const TransactionInfo &info, Build build, Check check) {
    const std::uint32_t stale = session.Link().TakeWaitingInput();
    AttemptRecorder *recorder = session.ActiveRecorder();
    if (recorder)
        recorder->BeginTransaction(info);
    const bool accepted = Attempts(session, build, check, stale);
    if (recorder)
        recorder->EndTransaction();
    return accepted;
}

TransactionInfo Info(const QString &command, std::uint8_t slave, std::uint8_t function,
                     std::uint16_t reg) {
    return {command, slave, function, reg};
}

// The value follows the echo of the request when the line echoes.
std::uint16_t ReadValue(const MasterSession &session) {
    const auto at = static_cast<std::int32_t>(
        ReplyStart(session.EchoSuppression(), RequestLength(FunctionReadHolding)) +
        ReadValueOffset);
    const ReceiveBuffer &buffer = session.Buffer();
    return static_cast<std::uint16_t>(buffer.Byte(at) * 256 + buffer.Byte(at + 1));
}

// A write that went through leaves the slave one Delay tick before the next command.
bool Settled(MasterSession &session, bool accepted) {
    if (accepted)
        session.Waits().WaitDelayTicks(0);
    return accepted;
}

} // namespace

bool ReadRegister(MasterSession &session, std::uint8_t slaveAddress, std::uint16_t reg,
                  std::uint16_t &value) {
    const bool accepted = Exchange(
        session, Info(QStringLiteral("read"), slaveAddress, FunctionReadHolding, reg),
        [=] { return BuildReadFrame(slaveAddress, reg); },
        [=, &session] { return CheckReadReply(session, slaveAddress, FunctionReadHolding, 2); });
    value = accepted ? ReadValue(session) : 0;
    return accepted;
}

bool WriteRegister(MasterSession &session, std::uint8_t slaveAddress, std::uint16_t reg,
                   std::uint16_t value) {
    return Settled(
        session, Exchange(
                     session, Info(QStringLiteral("write"), slaveAddress, FunctionWriteSingle, reg),
                     [=] { return BuildWriteFrame(slaveAddress, reg, value); },
                     [=, &session] {
                         return CheckWriteSingleReply(session, slaveAddress, FunctionWriteSingle,
                                                      reg);
                     }));
}

bool WriteRegisterMulti(MasterSession &session, std::uint8_t slaveAddress, std::uint16_t reg,
                        std::uint16_t value) {
    return Settled(
        session,
        Exchange(
            session, Info(QStringLiteral("write10"), slaveAddress, FunctionWriteMultiple, reg),
            [=] { return BuildWriteMultiFrame(slaveAddress, reg, value); },
            [=, &session] {
                return CheckWriteMultipleReply(session, slaveAddress, FunctionWriteMultiple, reg,
                                               WriteMultiRequestLength);
            }));
}

bool WriteTwoRegisters(MasterSession &session, std::uint8_t slaveAddress, std::uint16_t reg,
                       std::uint16_t value1, std::uint16_t value2) {
    return Settled(
        session,
        Exchange(
            session, Info(QStringLiteral("write2"), slaveAddress, FunctionWriteMultiple, reg),
            [=] { return BuildWriteTwoFrame(slaveAddress, reg, value1, value2); },
            [=, &session] {
                return CheckWriteMultipleReply(session, slaveAddress, FunctionWriteMultiple, reg,
                                               WriteTwoRequestLength);
            }));
}
