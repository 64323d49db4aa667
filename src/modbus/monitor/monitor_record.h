#pragma once
// One record of the monitor: a found frame with its part in the conversation (request, reply,
// a reply to nobody, noise) and what became of it, named with the Traffic window's causes.

#include "modbus/monitor/found_frame.h"
#include "modbus/traffic/traffic_cause.h"

#include <cstdint>
#include <optional>

enum class FrameRole : std::uint8_t { Request, Reply, Orphan, Noise };

struct MonitorRecord {
    std::uint64_t sequence = 0; // in line order, from 0
    FoundFrame frame;
    FrameRole role = FrameRole::Noise;
    // Ok, NoReply, BadCrc, Exception, WrongField, ShortReply; Unsolicited for a reply to no
    // request; Noise for bytes that make no frame; Stopped for a request still within its bound
    // when listening stopped.
    TrafficCause cause = TrafficCause::Ok;
    std::uint8_t address = 0;
    std::uint8_t function = 0; // bit 7 clear
    std::optional<std::uint8_t> exceptionCode;
    std::optional<std::uint64_t> pairedWith;
    // Copies of a frame whose reply is its copy, which the line allows to pair otherwise: which
    // copy answered which, and so the reply time, is not known.
    bool pairingInDoubt = false;
    // On a reply whose request ended in an earlier read: its start minus the request's end,
    // off from the true time by at most replyTimeUncertainty.
    std::optional<MonitorMicros> replyTime;
    std::optional<MonitorMicros> replyTimeUncertainty;
    // On a reply that came in the read that ended its request: no time can be measured, only
    // this bound (the time was at least 0).
    std::optional<MonitorMicros> replyTimeAtMost;
    // The silence before it was certainly shorter than the protocol's 3.5 characters.
    bool shortGap = false;
    std::optional<double> gapChars;       // the measured silence before it, in characters
    std::optional<double> gapAtMostChars; // the longest it can have been
};

// A reply whose time could not be measured, only bounded.
inline bool ReplyUnmeasured(const MonitorRecord &record) {
    return record.role == FrameRole::Reply && !record.replyTime;
}

// "request", "reply", "orphan", "noise".
const char *RoleId(FrameRole role);
