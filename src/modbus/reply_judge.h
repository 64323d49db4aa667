#pragma once
// The judgement of a reply's bytes: where the reply stands, whether it is whole, its fields in
// a fixed order (address, function, byte count or register, CRC last), an exception reply,
// and what a short reply carries. A pure function of the bytes received and what the request
// expects; the waits and the retry policy stay with the reply checks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

struct ReplyExpectation {
    std::uint8_t slaveAddress = 0;
    std::uint8_t replyFunction = 0;
    std::array<std::uint8_t, 2> field{}; // byte count of a read; register Hi, Lo of a write
    std::size_t fieldLength = 0;
    std::size_t start = 0;           // R: after the echo, when the line echoes
    std::size_t length = 0;          // N: a normal reply, CRC included
    bool exceptionsExpected = false; // the write checks know exception replies

    std::size_t End() const { return start + length; } // L
};

enum class Verdict : std::uint8_t {
    NoReply,       // not a byte arrived
    Accepted,      // whole, every field as expected
    WrongAddress,  // whole, the slave address differs
    WrongFunction, // whole, the function byte differs
    WrongField,    // whole, the byte count or register differs
    BadCrc,        // whole, the CRC does not match
    Exception,     // an exception reply from this slave to this request; code below
    ShortReply,    // fewer bytes than a normal reply, and no exception reply
};

struct Judgement {
    Verdict verdict = Verdict::NoReply;
    std::uint8_t exceptionCode = 0; // Exception: the slave's code
    // ShortReply: the function byte carries the exception marker (the message names it);
    // false when it is not there or has not arrived.
    bool shortWithErrorCode = false;
    std::uint8_t functionByte = 0; // ShortReply with the marker: the byte as received

    friend bool operator==(const Judgement &, const Judgement &) = default;
};

// received: every byte gathered since the request went out, the echo included; dataArrived
// tells whether any arrived at all. Bytes past the reply's end are not looked at.
Judgement JudgeReply(std::span<const std::uint8_t> received, bool dataArrived,
                     const ReplyExpectation &expected);

// What an address scan heard from one address after its 03h read of one register.
enum class Presence : std::uint8_t {
    Absent,   // no reply from that address
    Answered, // a whole 03h reply of one register, or an exception reply, from that address
    EchoOnly, // only a copy of the request came back: the line's own echo, no device
};

// received: every byte gathered since the request went out. Where the line echoes and
// suppression is off, a copy of the request at the start is the echo, and a reply may follow
// it; a copy of the request is never taken for a reply, however well its CRC holds. Only a
// reply well formed for the 03h read of one register (byte count 2) or an exception reply
// (function 83h) from this slave, with a CRC that holds, counts the slave present.
Presence PresenceAfter(std::span<const std::uint8_t> received,
                       std::span<const std::uint8_t> request, std::uint8_t slave,
                       bool echoSuppressed);
