#include "transactions.h"

#include "attempt_recorder.h"
#include "comm_settings.h"
#include "engine_host.h"
#include "frame_layout.h"
#include "modbus_frame.h"
#include "port_control.h"
#include "receive_buffer.h"
#include "reply_checks.h"
#include "reply_texts.h"
#include "tick_waits.h"

namespace {

constexpr auto WriteMultiRequestLength =
    static_cast<std::uint8_t>(RequestLength(FunctionWriteMultiple, 1));
constexpr auto WriteTwoRequestLength =
    static_cast<std::uint8_t>(RequestLength(FunctionWriteMultiple, 2));

HexLabel &SentLabel() {
    static HexLabel label;
    return label;
}

// One attempt after another, each with a freshly built request, until the reply is accepted,
// the user aborts, or the port turns out to be offline. Retry and AutoRetry go round again.
template <typename Build, typename Check> bool Attempts(Build build, Check check) {
    RetryCount = 0;
    for (;;) {
        ModbusFrame frame = build();
        AppendCrc(frame);
        // The recorder closes the previous attempt's record with what the buffer still holds.
        AttemptRecorder *recorder = ActiveRecorder();
        if (recorder)
            recorder->BeginAttempt(frame.Bytes());
        ClearReceiveBuffer();
        Engine().SetLabelSend(SentLabel().Of(frame.Bytes()));
        if (!SendFrame(frame.Bytes())) {
            if (recorder)
                recorder->SendFailed();
            return false;
        }
        const CheckOutcome outcome = check();
        if (outcome == Accepted)
            return true;
        if (outcome == Abort)
            return false;
    }
}

// Every attempt of the transaction is recorded, under the transaction's name.
template <typename Build, typename Check>
bool Exchange(const TransactionInfo &info, Build build, Check check) {
    AttemptRecorder *recorder = ActiveRecorder();
    if (recorder)
        recorder->BeginTransaction(info);
    const bool accepted = Attempts(build, check);
    if (recorder)
        recorder->EndTransaction();
    return accepted;
}

TransactionInfo Info(const QString &command, std::uint8_t slave, std::uint8_t function,
                     std::uint16_t reg) {
    return {command, slave, function, reg};
}

// The value follows the echo of the request when the line echoes.
std::uint16_t ReadValue() {
    const auto at = static_cast<std::int32_t>(
        ReplyStart(EchoSuppression, RequestLength(FunctionReadHolding)) + ReadValueOffset);
    return static_cast<std::uint16_t>(ReceiveBuffer.Byte(at) * 256 + ReceiveBuffer.Byte(at + 1));
}

// A write that went through leaves the slave one Delay tick before the next command.
bool Settled(bool accepted) {
    if (accepted)
        WaitDelayTicks(0);
    return accepted;
}

} // namespace

bool ReadRegister(std::uint8_t slaveAddress, std::uint16_t reg, std::uint16_t &value) {
    const bool accepted = Exchange(
        Info(QStringLiteral("read"), slaveAddress, FunctionReadHolding, reg),
        [=] { return BuildReadFrame(slaveAddress, reg); },
        [=] { return CheckReadReply(slaveAddress, FunctionReadHolding, 2); });
    value = accepted ? ReadValue() : 0;
    return accepted;
}

bool WriteRegister(std::uint8_t slaveAddress, std::uint16_t reg, std::uint16_t value) {
    return Settled(Exchange(
        Info(QStringLiteral("write"), slaveAddress, FunctionWriteSingle, reg),
        [=] { return BuildWriteFrame(slaveAddress, reg, value); },
        [=] { return CheckWriteSingleReply(slaveAddress, FunctionWriteSingle, reg); }));
}

bool WriteRegisterMulti(std::uint8_t slaveAddress, std::uint16_t reg, std::uint16_t value) {
    return Settled(Exchange(
        Info(QStringLiteral("write10"), slaveAddress, FunctionWriteMultiple, reg),
        [=] { return BuildWriteMultiFrame(slaveAddress, reg, value); },
        [=] {
            return CheckWriteMultipleReply(slaveAddress, FunctionWriteMultiple, reg,
                                           WriteMultiRequestLength);
        }));
}

bool WriteTwoRegisters(std::uint8_t slaveAddress, std::uint16_t reg, std::uint16_t value1,
                       std::uint16_t value2) {
    return Settled(Exchange(
        Info(QStringLiteral("write2"), slaveAddress, FunctionWriteMultiple, reg),
        [=] { return BuildWriteTwoFrame(slaveAddress, reg, value1, value2); },
        [=] {
            return CheckWriteMultipleReply(slaveAddress, FunctionWriteMultiple, reg,
                                           WriteTwoRequestLength);
        }));
}
