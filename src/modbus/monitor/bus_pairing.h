#pragma once
// Requests paired with replies as a monitor hears them. Pure: found frames in, records out in
// line order (a request's record waits until its reply or its no-reply is known).
//
// On an RTU line one request is outstanding at a time. A frame from the address and with the
// function of the outstanding request, shaped as its reply and started within the bound, is its
// reply; an exception reply the same with bit 7 set. Any other frame shaped as a request is a new
// request, and the outstanding one then got no reply; so is a frame equal to the outstanding one
// after the bound. A 05h, 06h or 08h reply equals its request, and so does a master's retry:
// copies of one such frame wait until a frame of another kind or the bound ends them, and are
// then read as a whole (see ReadChain), marked in doubt where the line allows more than one
// reading. A reply that answers no outstanding request is an orphan. A garbled or cut frame from
// the addressed slave answers the request with bad-crc or short-reply. A broadcast (address 0)
// expects no reply. Listening that stops while a request may still be answered leaves it
// stopped, not unanswered.

#include "modbus/monitor/echo_chain.h"
#include "modbus/monitor/monitor_record.h"

#include <deque>
#include <span>
#include <vector>

struct PairingSettings {
    MonitorMicros replyBound{1000'000}; // the longest a reply may take
    MonitorMicros charTime{1146};
    double silenceChars = 3.5;
};

class BusPairing {
public:
    explicit BusPairing(PairingSettings settings) : settings_(settings) {}

    std::vector<MonitorRecord> Add(const FoundFrame &frame);
    // No frame until now: an outstanding request past the bound got no reply.
    std::vector<MonitorRecord> Idle(MonitorMicros now);
    // Listening stopped at now: a request past the bound got no reply, one within it is
    // stopped.
    std::vector<MonitorRecord> Stop(MonitorMicros now);
    // The end of what was heard, the line silent since: an outstanding request got no reply.
    std::vector<MonitorRecord> Finish();

    // Copies of one frame held at most; a longer run is read in parts.
    static constexpr std::size_t MaxCopies = 64;

private:
    enum class Ending : std::uint8_t { NoReply, Stopped };

    MonitorRecord Start(const FoundFrame &frame);
    MonitorRecord &At(std::uint64_t sequence);
    void Place(MonitorRecord record);
    void Resolve(Ending ending);
    void Pair(MonitorRecord &request, MonitorRecord &reply, TrafficCause cause);
    void Answer(MonitorRecord &reply, TrafficCause cause);
    std::vector<MonitorRecord> Ready();

    PairingSettings settings_;
    std::uint64_t next_ = 0;
    std::deque<MonitorRecord> queue_; // line order, sequences without a hole; the front may wait
    // The request waiting for its reply, and the copies of it heard since: sequences.
    std::vector<std::uint64_t> chain_;
};

// The reply's time after its request: measured where they came in different reads, else
// bounded.
void TimeReply(const FoundFrame &request, MonitorRecord &reply);

// Whether the frame has the shape of a request of its function, and of a normal reply.
bool ShapedAsRequest(std::span<const std::uint8_t> frame);
bool ShapedAsReply(std::span<const std::uint8_t> frame);
// The reply's fields agree with its request (byte count, echoed register and value or
// quantity); both have valid CRCs and the same address and function.
bool ReplyFieldsAgree(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply);
