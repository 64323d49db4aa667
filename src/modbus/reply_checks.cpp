#include "reply_checks.h"

#include "comm_settings.h"
#include "engine_host.h"
#include "message_pump.h"
#include "modbus_frame.h"
#include "receive_buffer.h"
#include "reply_texts.h"
#include "tick_waits.h"

#include <array>
#include <vector>

std::uint16_t RetryCount = 0;

namespace {

constexpr std::uint16_t DialogThreshold = SilentRetries + 1;

constexpr std::int32_t ReadRequestLength = 8;
constexpr std::int32_t WriteSingleRequestLength = 8;
constexpr std::int32_t ReadReplyLength = 7;
constexpr std::int32_t WriteReplyLength = 8;
// An exception reply is address, code + 80h, exception code and the CRC: three bytes short of
// a write reply.
constexpr std::int32_t ExceptionShortfall = 3;

// Where the reply stands in ReceiveBuffer. On a two-wire line the tester hears its own request
// first, so the reply begins right after the echo.
struct ReplyPlace {
    std::int32_t start;                                 // R
    std::int32_t length;                                // N
    std::int32_t End() const { return start + length; } // L, the bytes the check waits for
};

ReplyPlace PlaceOf(std::int32_t replyLength, std::int32_t requestLength) {
    return {EchoSuppression ? requestLength : 0, replyLength};
}

// What one check expects of the reply and how it words its failures.
struct ReplyCheck {
    std::uint8_t slaveAddress;
    std::uint8_t replyFunction;
    std::array<std::uint8_t, 2> field; // byte count of a read; register Hi, Lo of a write
    std::size_t fieldLength;
    ReplyPlace place;
    const FailureTexts &texts;
    const ExceptionTable *exceptions; // null: exception replies are only short replies
};

std::vector<std::uint8_t> ReceivedBytes(std::int32_t from, std::int32_t to) {
    std::vector<std::uint8_t> bytes;
    for (std::int32_t k = from; k < to; ++k)
        bytes.push_back(ReceiveBuffer.Byte(k));
    return bytes;
}

QString ReceivedHex(std::int32_t from, std::int32_t to) {
    return QString::fromStdString(BytesToHex(ReceivedBytes(from, to)));
}

// Each wait lasts at most one watchdog period.
template <typename Condition> void PumpWithinWatchdog(Condition condition) {
    RestartWatchdog();
    while (!condition() && !WatchdogExpired)
        PumpMessages();
}

// The first four failures of a transaction go again unasked; from the fifth on the user
// decides, with no silent retries any more.
bool UserDecides() {
    return ++RetryCount >= DialogThreshold;
}

CheckOutcome CountedFailure(const char *message) {
    if (!UserDecides())
        return AutoRetry;
    return ShowCommError(QString::fromLatin1(message), IgnoreDisabled);
}

// Fields in a fixed order: address, function, byte count or register, CRC last.
const char *FirstMismatch(const ReplyCheck &check) {
    const std::int32_t r = check.place.start;
    const std::int32_t end = check.place.End();
    // The CRC covers the reply in front of its two bytes, never the echo.
    const std::uint16_t crc = ModbusCrc16(ReceivedBytes(r, end - 2));
    if (ReceiveBuffer.Byte(r) != check.slaveAddress)
        return check.texts.slaveAddress;
    if (ReceiveBuffer.Byte(r + 1) != check.replyFunction)
        return check.texts.functionCode;
    for (std::size_t i = 0; i < check.fieldLength; ++i)
        if (ReceiveBuffer.Byte(r + 2 + static_cast<std::int32_t>(i)) != check.field[i])
            return check.texts.replyField;
    // ModbusCrc16 returns the CRC swapped: its high byte is the CRC's low byte, first on the line.
    if (ReceiveBuffer.Byte(end - 2) != (crc >> 8) || ReceiveBuffer.Byte(end - 1) != (crc & 0xFF))
        return check.texts.crc;
    return nullptr;
}

CheckOutcome JudgeFullReply(const ReplyCheck &check) {
    if (const char *mismatch = FirstMismatch(check))
        return CountedFailure(mismatch);
    Engine().SetLabelReceive(ReceivedHex(check.place.start, check.place.End()));
    return Accepted;
}

// The slave refused the write: the user hears at once, whatever RetryCount holds.
CheckOutcome ExceptionReply(const ReplyCheck &check) {
    const ExceptionRow &row = check.exceptions->LookUp(ReceiveBuffer.Byte(check.place.start + 2));
    return ShowCommError(ExceptionMessage(row), row.mode);
}

QString ShortReplyMessage(const ReplyCheck &check) {
    const std::int32_t r = check.place.start;
    if (ReceiveBuffer.count <= r + 1)
        return QString::fromLatin1(NotEnoughDataText);
    const std::uint8_t function = ReceiveBuffer.Byte(r + 1);
    if (function == static_cast<std::uint8_t>(check.replyFunction + ExceptionFlag))
        return ErrorCodeMessage(function);
    return QString::fromLatin1(NotEnoughDataText);
}

CheckOutcome ShortReply(const ReplyCheck &check) {
    CheckOutcome outcome = AutoRetry;
    if (UserDecides())
        outcome = ShowCommError(ShortReplyMessage(check), IgnoreDisabled);
    // Read only now: bytes that came in while the dialog was open are shown too.
    Engine().SetLabelReceive(ReceivedHex(check.place.start, ReceiveBuffer.count));
    return outcome;
}

CheckOutcome RunCheck(const ReplyCheck &check) {
    const std::int32_t end = check.place.End();
    PumpWithinWatchdog([] { return ReceiveBuffer.dataArrived; });
    if (!ReceiveBuffer.dataArrived)
        return CountedFailure(check.texts.noReply);
    PumpWithinWatchdog([end] { return ReceiveBuffer.count >= end; });
    if (ReceiveBuffer.count >= end)
        return JudgeFullReply(check);
    if (check.exceptions && ReceiveBuffer.count == end - ExceptionShortfall)
        return ExceptionReply(check);
    return ShortReply(check);
}

std::array<std::uint8_t, 2> RegisterBytes(std::uint16_t reg) {
    return {static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg & 0xFF)};
}

} // namespace

CheckOutcome CheckReadReply(std::uint8_t slaveAddress, std::uint8_t replyFunction,
                            std::uint8_t byteCount) {
    return RunCheck({slaveAddress,
                     replyFunction,
                     {byteCount, 0},
                     1,
                     PlaceOf(ReadReplyLength, ReadRequestLength),
                     ReadFailureTexts,
                     nullptr});
}

CheckOutcome CheckWriteSingleReply(std::uint8_t slaveAddress, std::uint8_t replyFunction,
                                   std::uint16_t reg) {
    return RunCheck({slaveAddress, replyFunction, RegisterBytes(reg), 2,
                     PlaceOf(WriteReplyLength, WriteSingleRequestLength), WriteFailureTexts,
                     &WriteSingleExceptions});
}

CheckOutcome CheckWriteMultipleReply(std::uint8_t slaveAddress, std::uint8_t replyFunction,
                                     std::uint16_t reg, std::uint8_t requestLength) {
    return RunCheck({slaveAddress, replyFunction, RegisterBytes(reg), 2,
                     PlaceOf(WriteReplyLength, requestLength), WriteFailureTexts,
                     &WriteMultipleExceptions});
}
