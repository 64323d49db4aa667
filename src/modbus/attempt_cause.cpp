#include "modbus/attempt_cause.h"

#include "modbus/frame/frame_layout.h"
#include "modbus/frame/modbus_frame.h"
#include "modbus/traffic/traffic_details.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

using namespace traffic_details;

bool StartsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// On a line that echoes, what comes back first is the request itself. With suppression off the
// judge takes the echo for the reply; with it on and no echo, the reply for the echo.
std::optional<NamedCause> EchoCause(const AttemptFacts &facts) {
    const auto request = facts.request;
    const auto received = facts.received;
    if (request.empty() || received.empty())
        return std::nullopt;
    if (!facts.echoSuppression) {
        if (StartsWith(received, request))
            return NamedCause{TrafficCause::EchoOnly, EchoOnly(received.size() > request.size())};
        return std::nullopt;
    }
    const std::size_t heard = std::min(received.size(), request.size());
    if (!StartsWith(received, request.first(heard)))
        return NamedCause{TrafficCause::NoEcho, NoEcho()};
    if (received.size() == request.size())
        return NamedCause{TrafficCause::EchoOnly, EchoOnly(false)};
    return std::nullopt;
}

std::uint16_t CrcOnLine(std::span<const std::uint8_t> twoBytes) {
    return static_cast<std::uint16_t>(twoBytes[0] << 8 | twoBytes[1]);
}

// A read knows no exception replies: the judge finds the exception frame too short for a
// reply. Whole, from this slave, with its CRC holding, it is still the slave's own word.
std::optional<std::uint8_t> ExceptionInShortReply(const AttemptFacts &facts) {
    if (!facts.judgement.shortWithErrorCode ||
        facts.received.size() < facts.expected.start + ExceptionReplyLength)
        return std::nullopt;
    const auto frame = facts.received.subspan(facts.expected.start, ExceptionReplyLength);
    const auto body = frame.first(ExceptionReplyLength - CrcLength);
    const std::uint16_t crc = ModbusCrc16(body);
    if (frame[0] != facts.expected.slaveAddress || CrcOnLine(frame.last(CrcLength)) != crc)
        return std::nullopt;
    return frame[2];
}

NamedCause WholeReplyCause(const AttemptFacts &facts) {
    const auto &expected = facts.expected;
    const auto reply = facts.received.subspan(expected.start, expected.length);
    switch (facts.judgement.verdict) {
    case Verdict::WrongAddress:
        return {TrafficCause::WrongAddress, WrongAddress(reply[0], expected.slaveAddress)};
    case Verdict::WrongFunction:
        return {TrafficCause::WrongFunction, WrongFunction(reply[1], expected.replyFunction)};
    case Verdict::WrongField: {
        if (expected.fieldLength == 1)
            return {TrafficCause::WrongField,
                    WrongField(QCoreApplication::translate("TrafficDetails", "byte count"),
                               reply[2], expected.field[0])};
        const unsigned got = reply[2] << 8 | reply[3];
        const unsigned wanted = expected.field[0] << 8 | expected.field[1];
        return {TrafficCause::WrongField,
                WrongField(QCoreApplication::translate("TrafficDetails", "register"), got, wanted)};
    }
    default:
        break;
    }
    // The CRC as it stands on the line, low byte first; ModbusCrc16 gives it in that order.
    const std::uint16_t wanted = ModbusCrc16(reply.first(reply.size() - CrcLength));
    return {TrafficCause::BadCrc, BadCrc(CrcOnLine(reply.last(CrcLength)), wanted)};
}

// The write checks compare the register only: a 06h reply must also repeat the value written,
// a 10h reply the quantity. An accepted reply that does not is named, with both values.
NamedCause AcceptedWriteCause(const AttemptFacts &facts) {
    constexpr std::size_t SecondFieldAt = 4; // address, function, register Hi, Lo, then it
    const auto &expected = facts.expected;
    const std::uint8_t function = facts.request.size() > 1 ? facts.request[1] : 0;
    if ((function != FunctionWriteSingle && function != FunctionWriteMultiple) ||
        facts.request.size() < SecondFieldAt + 2 || facts.received.size() < expected.End())
        return {};
    const auto reply = facts.received.subspan(expected.start, expected.length);
    const unsigned sent = facts.request[SecondFieldAt] << 8 | facts.request[SecondFieldAt + 1];
    const unsigned got = reply[SecondFieldAt] << 8 | reply[SecondFieldAt + 1];
    if (got == sent)
        return {};
    const QString field = function == FunctionWriteSingle
                              ? QCoreApplication::translate("TrafficDetails", "value")
                              : QCoreApplication::translate("TrafficDetails", "quantity");
    return {TrafficCause::WrongField,
            WrongField(field, got, sent) +
                QCoreApplication::translate("TrafficDetails",
                                            " (the window's check, which compares the register "
                                            "only, accepted the reply)")};
}

} // namespace

NamedCause NameCause(const AttemptFacts &facts) {
    const Verdict verdict = facts.judgement.verdict;
    if (verdict == Verdict::Accepted)
        return AcceptedWriteCause(facts);
    if (facts.lineErrors && facts.lineErrors->Any())
        return {TrafficCause::LineErrors, LineErrors(*facts.lineErrors)};
    if (verdict == Verdict::Exception)
        return {TrafficCause::Exception, Exception(facts.judgement.exceptionCode)};
    if (const auto code = ExceptionInShortReply(facts))
        return {TrafficCause::Exception, Exception(*code)};
    if (auto echo = EchoCause(facts))
        return *echo;
    switch (verdict) {
    case Verdict::NoReply:
        return {TrafficCause::NoReply, facts.replyWait.count() > 0
                                           ? NoReply(facts.responseDelay, facts.replyWait)
                                           : NoReply(facts.responseDelay)};
    case Verdict::ShortReply: {
        const std::size_t start = facts.expected.start;
        const std::size_t got = facts.received.size() > start ? facts.received.size() - start : 0;
        return {TrafficCause::ShortReply, ShortReply(got, facts.expected.length)};
    }
    default:
        return WholeReplyCause(facts);
    }
}
