#pragma once
// What became of one attempt, as one identifier from a fixed set. The identifiers are stable:
// they appear in the CSV export and a technician's notes, so they are never renamed.

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

enum class TrafficCause : std::uint8_t {
    Ok,            // the reply was accepted
    NoReply,       // no byte within the response delay
    EchoOnly,      // only the request's own echo came back
    NoEcho,        // echo suppression is on, but the line did not echo
    LateReply,     // reply bytes came after the response delay had run out
    ShortReply,    // fewer bytes than the reply needs
    BadCrc,        // the reply's CRC does not match
    WrongAddress,  // another slave address than asked
    WrongFunction, // another function code than asked
    WrongField,    // byte count or register number differs
    Exception,     // the slave answered with an exception code
    LineErrors,    // the kernel counted framing or parity errors
    PortOffline,   // the port was not open
    Unsolicited,   // bytes that arrived between commands
    Stopped,       // the user stopped the run while the attempt waited: no verdict on the drive
    BeforeRun,     // bytes that waited on the line before a run's first request
    Noise,         // bytes that make no frame, on a line that reported no framing error
};

inline constexpr int TrafficCauseCount = 17;

// "ok", "no-reply", "echo-only", ...
std::string_view CauseId(TrafficCause cause);
std::optional<TrafficCause> CauseFromId(std::string_view id);

// Every cause but Ok, a stop and what the line held before a run began. Unsolicited bytes are
// no attempt, but they are trouble on the line. A stop says nothing of the drive, and bytes
// from before the run belong to no attempt of it (a reply to an earlier run, say).
inline bool IsFailure(TrafficCause cause) {
    return cause != TrafficCause::Ok && cause != TrafficCause::Stopped &&
           cause != TrafficCause::BeforeRun;
}

// A record of an attempt of the drive: not a stop, not bytes between or before attempts.
inline bool IsDriveAttempt(TrafficCause cause) {
    return cause != TrafficCause::Unsolicited && cause != TrafficCause::Stopped &&
           cause != TrafficCause::BeforeRun;
}

// The standard name of a MODBUS exception code ("Illegal Data Address"); empty when the code
// is none of the standard ones.
QString ExceptionName(std::uint8_t code);
