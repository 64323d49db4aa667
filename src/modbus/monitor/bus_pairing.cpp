/*
 * Each found frame becomes one numbered record: Add judges it against the request waiting last in
 * chain_, puts it in queue_ and returns what Ready lets go. chain_ keeps sequence numbers into
 * queue_, and a record is released only when it lies before the first waiting one, so output stays
 * in line order and At can still reach the waiting copies. Resolve closes a wait by reading the
 * whole chain, while Answer pairs its last entry first and resolves the rest. Idle, Stop and
 * Finish close a wait when no frame does.
 */
#include "modbus/monitor/bus_pairing.h"

#include "modbus/frame/modbus_frame.h"

#include <algorithm>

namespace {

constexpr std::uint8_t MeiDeviceIdentification = 0x0E;
constexpr std::size_t ExceptionFrameLength = 5;

// High byte first: 01 2C reads as 300. Nothing checks the length here, so the frame's shape must
// have been checked before.
std::uint16_t WordAt(std::span<const std::uint8_t> frame, std::size_t at) {
    return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
}

bool IsException(std::span<const std::uint8_t> frame) {
    return frame.size() >= 2 && (frame[1] & ExceptionFlag) != 0;
}

} // namespace

const char *RoleId(FrameRole role) {
    switch (role) {
    case FrameRole::Request:
        return "request";
    case FrameRole::Reply:
        return "reply";
    case FrameRole::Orphan:
        return "orphan";
    case FrameRole::Noise:
        break;
    }
    return "noise";
}

// Lengths here count the address, the function and the two CRC bytes.
bool ShapedAsRequest(std::span<const std::uint8_t> frame) {
    const std::size_t n = frame.size();
    if (n < 4 || IsException(frame))
        return false;
    switch (frame[1]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x08:
        return n == 8;
    case 0x0F:
    case 0x10:
        // The size test comes first so that the byte count is read only where it exists. Two
        // registers give a count of 4 and a frame of 13 bytes.
        return n >= 9 && n == 9u + frame[6];
    case 0x17:
        return n >= 13 && n == 13u + frame[10];
    case 0x2B:
        return n == 7 && frame[2] == MeiDeviceIdentification;
    default:
        return false;
    }
}

bool ShapedAsReply(std::span<const std::uint8_t> frame) {
    const std::size_t n = frame.size();
    if (n < 4)
        return false;
    if (IsException(frame))
        return n == 5;
    switch (frame[1]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x17:
        // A count of 4 makes 9 bytes. Some frames fit both shapes: a 01h frame with a count of 3
        // has 8 bytes, as a request has.
        return n == 5u + frame[2];
    case 0x05:
    case 0x06:
    case 0x08:
    case 0x0F:
    case 0x10:
        return n == 8;
    case 0x2B:
        return n > 7 && frame[2] == MeiDeviceIdentification;
    default:
        return false;
    }
}

bool ReplyFieldsAgree(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply) {
    if (IsException(reply))
        return true;
    switch (request[1]) {
    case 0x01:
    case 0x02:
        // Bits are packed eight to a byte and rounded up: 10 of them need (10 + 7) / 8 = 2 bytes.
        return reply[2] == (WordAt(request, 4) + 7) / 8;
    case 0x03:
    case 0x04:
        return reply[2] == 2 * WordAt(request, 4);
    case 0x05:
    case 0x06:
    case 0x08:
        // The form of equal with both ends also compares the lengths, so a shorter or longer reply
        // does not agree.
        return std::equal(request.begin(), request.end(), reply.begin(), reply.end());
    case 0x0F:
    case 0x10:
        return WordAt(reply, 2) == WordAt(request, 2) && WordAt(reply, 4) == WordAt(request, 4);
    case 0x17:
        return reply[2] == 2 * WordAt(request, 4);
    case 0x2B:
        return reply[3] == request[3];
    default:
        return true;
    }
}

MonitorRecord BusPairing::Start(const FoundFrame &frame) {
    MonitorRecord record;
    // Every frame takes a number, noise too, and Add places each record once; a gap would break
    // the index At computes.
    record.sequence = next_++;
    record.frame = frame;
    if (frame.kind != FoundKind::Noise && frame.bytes.size() >= 2) {
        record.address = frame.bytes[0];
        // With the flag masked off, an exception 83h is stored as 03h and can be compared with its
        // request's function.
        record.function = frame.bytes[1] & static_cast<std::uint8_t>(~ExceptionFlag);
        // The code and the CRC after it make five bytes: in a shorter frame the byte after the
        // function is a CRC byte, not a code.
        if (IsException(frame.bytes) && frame.bytes.size() >= ExceptionFrameLength)
            record.exceptionCode = frame.bytes[2];
    }
    const auto chars = [this](MonitorMicros time) {
        return static_cast<double>(time.count()) / static_cast<double>(settings_.charTime.count());
    };
    if (frame.gapBefore)
        record.gapChars = chars(*frame.gapBefore);
    if (frame.gapAtMost) {
        record.gapAtMostChars = chars(*frame.gapAtMost);
        // Even the longest possible gap is under the limit, so the mark is certain: 3438 us at
        // 1146 us a character is 3 characters, below 3.5.
        record.shortGap = *record.gapAtMostChars < settings_.silenceChars;
    }
    return record;
}

namespace {

// Functions whose reply repeats the request byte for byte.
bool RepliedByCopy(std::uint8_t function) {
    return function == 0x05 || function == 0x06 || function == 0x08;
}

} // namespace

// Needs a sequence still in the queue: with 40 at the front, 43 is at index 3. Appending to a
// deque leaves references to its elements valid, so the result outlives Place, but not the
// record's release by Ready.
MonitorRecord &BusPairing::At(std::uint64_t sequence) {
    return queue_[static_cast<std::size_t>(sequence - queue_.front().sequence)];
}

std::vector<MonitorRecord> BusPairing::Add(const FoundFrame &frame) {
    MonitorRecord record = Start(frame);
    // Past the bound nothing answers the waiting request, whatever else the line carried.
    if (!chain_.empty() && frame.start - At(chain_.back()).frame.end > settings_.replyBound)
        Resolve(Ending::NoReply);
    // Noise leaves the wait open; its record queues behind the waiting request.
    if (frame.kind == FoundKind::Noise) {
        record.cause = TrafficCause::Noise;
        Place(std::move(record));
        return Ready();
    }
    const MonitorRecord *asked = chain_.empty() ? nullptr : &At(chain_.back());
    // Only the address is compared here, as the function byte of a damaged frame may be wrong;
    // whole frames have their function checked further down.
    const bool answers = asked && record.address == asked->address;
    if (frame.kind != FoundKind::Frame) {
        const TrafficCause cause =
            frame.kind == FoundKind::BadCrc ? TrafficCause::BadCrc : TrafficCause::ShortReply;
        if (answers) {
            Answer(record, cause);
            return Ready();
        }
        record.cause = cause;
        // A damaged request is never put in chain_, so no later frame is paired with it.
        record.role = ShapedAsRequest(frame.bytes) ? FrameRole::Request : FrameRole::Orphan;
        if (record.role == FrameRole::Request && asked)
            Resolve(Ending::NoReply);
        Place(std::move(record));
        return Ready();
    }
    const bool exception = IsException(frame.bytes);
    // Another copy of a frame whose reply is its copy: a reply or a retry, which only the frames
    // after it can tell.
    if (answers && RepliedByCopy(asked->function) && frame.bytes == asked->frame.bytes &&
        chain_.size() < MaxCopies) {
        // A provisional role: Resolve or Pair sets the final one once the chain is read.
        record.role = FrameRole::Request;
        chain_.push_back(record.sequence);
        Place(std::move(record));
        return Ready();
    }
    // This comes before the test for a new request, because a frame that fits both shapes is a
    // reply while one is awaited. It also takes the copy that finds the chain full: the 65th
    // answers the 64th, and the 63 before are resolved on their own.
    if (answers && record.function == asked->function &&
        (exception || ShapedAsReply(frame.bytes))) {
        const bool agree = ReplyFieldsAgree(asked->frame.bytes, frame.bytes);
        Answer(record, exception ? TrafficCause::Exception
                                 : (agree ? TrafficCause::Ok : TrafficCause::WrongField));
        return Ready();
    }
    // An orphan does not end the wait, so the outstanding request can still be answered after it.
    if (exception || !ShapedAsRequest(frame.bytes)) {
        record.role = FrameRole::Orphan;
        record.cause = TrafficCause::Unsolicited;
        Place(std::move(record));
        return Ready();
    }
    if (asked)
        Resolve(Ending::NoReply);
    record.role = FrameRole::Request;
    const bool broadcast = record.address == 0;
    // Saved first, since the record is moved away by Place.
    const std::uint64_t sequence = record.sequence;
    Place(std::move(record));
    if (!broadcast)
        chain_.push_back(sequence);
    return Ready();
}

std::vector<MonitorRecord> BusPairing::Idle(MonitorMicros now) {
    if (!chain_.empty() && now - At(chain_.back()).frame.end > settings_.replyBound)
        Resolve(Ending::NoReply);
    return Ready();
}

std::vector<MonitorRecord> BusPairing::Stop(MonitorMicros now) {
    if (!chain_.empty())
        Resolve(now - At(chain_.back()).frame.end > settings_.replyBound ? Ending::NoReply
                                                                         : Ending::Stopped);
    return Ready();
}

std::vector<MonitorRecord> BusPairing::Finish() {
    if (!chain_.empty())
        Resolve(Ending::NoReply);
    return Ready();
}

void BusPairing::Place(MonitorRecord record) {
    queue_.push_back(std::move(record));
}

// The copies waiting are read as a whole; a request among them left unanswered got no reply,
// or, at the end of the chain when listening stopped within the bound, is still unanswered.
void BusPairing::Resolve(Ending ending) {
    std::vector<CopyTimes> times;
    for (const std::uint64_t sequence : chain_)
        times.push_back({At(sequence).frame.start, At(sequence).frame.end});
    const ChainReading reading = ReadChain(times, settings_.replyBound);
    for (const std::uint64_t sequence : chain_)
        At(sequence).pairingInDoubt = reading.inDoubt;
    // An Answered part is followed by its Reply, so the pair uses up two entries and k + 1 is in
    // range.
    for (std::size_t k = 0; k < chain_.size(); ++k) {
        MonitorRecord &copy = At(chain_[k]);
        if (reading.parts[k] == CopyPart::Answered) {
            Pair(copy, At(chain_[k + 1]), TrafficCause::Ok);
            ++k;
        } else {
            // Only the last copy can still have a reply coming; each earlier one was already
            // followed by another copy.
            copy.role = FrameRole::Request;
            copy.cause = ending == Ending::Stopped && k + 1 == chain_.size()
                             ? TrafficCause::Stopped
                             : TrafficCause::NoReply;
        }
    }
    chain_.clear();
}

// Across reads both ends were time-stamped, each off by its own uncertainty, so the time is off
// by at most the larger; within one read the reply was laid right after the request, whatever
// the pause, so only a bound is true.
void TimeReply(const FoundFrame &request, MonitorRecord &reply) {
    if (reply.frame.firstRead > request.lastRead) {
        // Both times are estimates and may overlap, so a negative difference becomes zero.
        reply.replyTime = std::max(MonitorMicros{0}, reply.frame.start - request.end);
        reply.replyTimeUncertainty = std::max(request.endUncertainty, reply.frame.startUncertainty);
        return;
    }
    // Counting from the earliest possible end gives the longest time: a start at 12000 us and an
    // earliest end at 7000 us give at most 5000 us.
    reply.replyTimeAtMost = std::max(MonitorMicros{0}, reply.frame.start - request.earliestEnd);
}

void BusPairing::Pair(MonitorRecord &request, MonitorRecord &reply, TrafficCause cause) {
    reply.role = FrameRole::Reply;
    reply.cause = cause;
    request.role = FrameRole::Request;
    request.cause = cause;
    request.pairedWith = reply.sequence;
    reply.pairedWith = request.sequence;
    TimeReply(request.frame, reply);
    if (reply.exceptionCode)
        request.exceptionCode = reply.exceptionCode;
}

// The last copy waiting is the request answered; the copies before it are read on their own.
void BusPairing::Answer(MonitorRecord &reply, TrafficCause cause) {
    const std::uint64_t asked = chain_.back();
    // Taken off before Resolve, or the answered request would be read as an unanswered copy or as
    // a reply to the one before it.
    chain_.pop_back();
    if (!chain_.empty())
        Resolve(Ending::NoReply);
    // Pairing must be complete before Place moves the reply into the queue.
    Pair(At(asked), reply, cause);
    Place(std::move(reply));
}

std::vector<MonitorRecord> BusPairing::Ready() {
    std::vector<MonitorRecord> ready;
    // With 4, 5 and 6 queued and 5 waiting, only 4 is released; 6 is held back to keep the order.
    while (!queue_.empty() && (chain_.empty() || queue_.front().sequence < chain_.front())) {
        ready.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    return ready;
}
