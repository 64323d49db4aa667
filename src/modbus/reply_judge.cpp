#include "modbus/reply_judge.h"

#include "modbus/frame/frame_layout.h"
#include "modbus/frame/modbus_frame.h"

#include <algorithm>

namespace {

// ModbusCrc16 returns the CRC swapped: its high byte is the CRC's low byte, first on the line.
bool CrcMatches(std::span<const std::uint8_t> frame) {
    if (frame.size() < CrcLength)
        return false;
    const std::size_t body = frame.size() - CrcLength;
    const std::uint16_t crc = ModbusCrc16(frame.first(body));
    return frame[body] == (crc >> 8) && frame[body + 1] == (crc & 0xFF);
}

std::uint8_t ExceptionFunction(const ReplyExpectation &expected) {
    return static_cast<std::uint8_t>(expected.replyFunction + ExceptionFlag);
}

// Fields in a fixed order: address, function, byte count or register, CRC last.
Verdict JudgeWholeReply(std::span<const std::uint8_t> reply, const ReplyExpectation &expected) {
    if (reply[0] != expected.slaveAddress)
        return Verdict::WrongAddress;
    if (reply[1] != expected.replyFunction)
        return Verdict::WrongFunction;
    for (std::size_t i = 0; i < expected.fieldLength; ++i)
        if (reply[2 + i] != expected.field[i])
            return Verdict::WrongField;
    // The CRC covers the reply in front of its two bytes, never the echo.
    return CrcMatches(reply) ? Verdict::Accepted : Verdict::BadCrc;
}

// Three bytes short of a write reply stands an exception reply only when it is this slave's
// answer to this request and its CRC holds: noise, another slave's fragment or a normal reply
// cut short must not pass for the slave's refusal, which the user may choose to ignore.
bool IsExceptionReply(std::span<const std::uint8_t> reply, const ReplyExpectation &expected) {
    return reply.size() == ExceptionReplyLength && reply[0] == expected.slaveAddress &&
           reply[1] == ExceptionFunction(expected) && CrcMatches(reply);
}

Judgement ShortReply(std::span<const std::uint8_t> received, const ReplyExpectation &expected) {
    Judgement judgement{Verdict::ShortReply};
    const std::size_t functionAt = expected.start + 1;
    if (received.size() > functionAt && received[functionAt] == ExceptionFunction(expected)) {
        judgement.shortWithErrorCode = true;
        judgement.functionByte = received[functionAt];
    }
    return judgement;
}

} // namespace

Judgement JudgeReply(std::span<const std::uint8_t> received, bool dataArrived,
                     const ReplyExpectation &expected) {
    if (!dataArrived)
        return {Verdict::NoReply};
    const std::size_t end = expected.End();
    if (received.size() >= end)
        return {JudgeWholeReply(received.subspan(expected.start, expected.length), expected)};
    if (expected.exceptionsExpected && received.size() >= expected.start) {
        const auto reply = received.subspan(expected.start);
        if (IsExceptionReply(reply, expected))
            return {Verdict::Exception, reply[2]};
    }
    return ShortReply(received, expected);
}

namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// A whole frame of exactly this length from this slave with this function, CRC holding.
bool FrameOf(std::span<const std::uint8_t> bytes, std::size_t length, std::uint8_t slave,
             std::uint8_t function) {
    return bytes.size() >= length && bytes[0] == slave && bytes[1] == function &&
           CrcMatches(bytes.first(length));
}

bool ReadReplyOrException(std::span<const std::uint8_t> reply, std::uint8_t slave) {
    constexpr std::uint8_t OneRegisterBytes = 2;
    if (FrameOf(reply, ReplyLength(FunctionReadHolding), slave, FunctionReadHolding))
        return reply[2] == OneRegisterBytes;
    return FrameOf(reply, ExceptionReplyLength, slave, FunctionReadHolding | ExceptionFlag);
}

} // namespace

Presence PresenceAfter(std::span<const std::uint8_t> received,
                       std::span<const std::uint8_t> request, std::uint8_t slave,
                       bool echoSuppressed) {
    bool echoed = false;
    if (echoSuppressed) {
        received = received.size() > request.size() ? received.subspan(request.size())
                                                    : std::span<const std::uint8_t>{};
    } else if (StartsWith(received, request)) {
        echoed = true;
        received = received.subspan(request.size());
    }
    // A second copy, or an echo cut short after a reply's length, may hold together as a reply
    // from the slave (for some addresses and registers its first seven bytes carry a CRC that
    // holds): it is still the request.
    const std::size_t replyLength = ReplyLength(FunctionReadHolding);
    if (received.size() >= replyLength && request.size() >= replyLength &&
        StartsWith(received, request.first(replyLength)))
        return Presence::EchoOnly;
    if (ReadReplyOrException(received, slave))
        return Presence::Answered;
    return echoed ? Presence::EchoOnly : Presence::Absent;
}
