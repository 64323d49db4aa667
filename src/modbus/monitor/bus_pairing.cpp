#include "modbus/monitor/bus_pairing.h"

#include "modbus/frame/modbus_frame.h"

#include <algorithm>

namespace {

constexpr std::uint8_t MeiDeviceIdentification = 0x0E;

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
        return reply[2] == (WordAt(request, 4) + 7) / 8;
    case 0x03:
    case 0x04:
        return reply[2] == 2 * WordAt(request, 4);
    case 0x05:
    case 0x06:
    case 0x08:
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
    record.sequence = next_++;
    record.frame = frame;
    if (frame.kind != FoundKind::Noise && frame.bytes.size() >= 2) {
        record.address = frame.bytes[0];
        record.function = frame.bytes[1] & static_cast<std::uint8_t>(~ExceptionFlag);
        if (IsException(frame.bytes) && frame.bytes.size() >= 3)
            record.exceptionCode = frame.bytes[2];
    }
    const auto chars = [this](MonitorMicros time) {
        return static_cast<double>(time.count()) / static_cast<double>(settings_.charTime.count());
    };
    if (frame.gapBefore)
        record.gapChars = chars(*frame.gapBefore);
    if (frame.gapAtMost) {
        record.gapAtMostChars = chars(*frame.gapAtMost);
        record.shortGap = *record.gapAtMostChars < settings_.silenceChars;
    }
    return record;
}

std::vector<MonitorRecord> BusPairing::Add(const FoundFrame &frame) {
    MonitorRecord record = Start(frame);
    if (frame.kind == FoundKind::Noise) {
        record.cause = TrafficCause::LineErrors;
        Place(std::move(record));
        return Ready();
    }
    const MonitorRecord *asked = outstanding_ ? &queue_[*outstanding_] : nullptr;
    const bool answers = asked && record.address == asked->address &&
                         frame.start - asked->frame.end <= settings_.replyBound;
    if (frame.kind != FoundKind::Frame) {
        const TrafficCause cause =
            frame.kind == FoundKind::BadCrc ? TrafficCause::BadCrc : TrafficCause::ShortReply;
        if (answers) {
            Answer(record, cause);
            return Ready();
        }
        record.cause = cause;
        record.role = ShapedAsRequest(frame.bytes) ? FrameRole::Request : FrameRole::Orphan;
        if (record.role == FrameRole::Request && asked)
            NoReply();
        Place(std::move(record));
        return Ready();
    }
    const bool exception = IsException(frame.bytes);
    if (answers && record.function == asked->function &&
        (exception || ShapedAsReply(frame.bytes))) {
        const bool agree = ReplyFieldsAgree(asked->frame.bytes, frame.bytes);
        Answer(record, exception ? TrafficCause::Exception
                                 : (agree ? TrafficCause::Ok : TrafficCause::WrongField));
        return Ready();
    }
    if (exception || !ShapedAsRequest(frame.bytes)) {
        record.role = FrameRole::Orphan;
        record.cause = TrafficCause::Unsolicited;
        Place(std::move(record));
        return Ready();
    }
    if (asked)
        NoReply();
    record.role = FrameRole::Request;
    const bool broadcast = record.address == 0;
    Place(std::move(record));
    if (!broadcast)
        outstanding_ = queue_.size() - 1;
    return Ready();
}

std::vector<MonitorRecord> BusPairing::Idle(MonitorMicros now) {
    if (outstanding_ && now - queue_[*outstanding_].frame.end > settings_.replyBound)
        NoReply();
    return Ready();
}

std::vector<MonitorRecord> BusPairing::Finish() {
    if (outstanding_)
        NoReply();
    return Ready();
}

void BusPairing::Place(MonitorRecord record) {
    queue_.push_back(std::move(record));
}

void BusPairing::NoReply() {
    queue_[*outstanding_].cause = TrafficCause::NoReply;
    outstanding_.reset();
}

// Across reads both ends were time-stamped, each off by its own uncertainty, so the time is off
// by at most the larger; within one read the reply was laid right after the request, whatever
// the pause, so only a bound is true.
void TimeReply(const FoundFrame &request, MonitorRecord &reply) {
    if (reply.frame.firstRead > request.lastRead) {
        reply.replyTime = std::max(MonitorMicros{0}, reply.frame.start - request.end);
        reply.replyTimeUncertainty = std::max(request.endUncertainty, reply.frame.startUncertainty);
        return;
    }
    reply.replyTimeAtMost = std::max(MonitorMicros{0}, reply.frame.start - request.earliestEnd);
}

void BusPairing::Answer(MonitorRecord &reply, TrafficCause cause) {
    MonitorRecord &request = queue_[*outstanding_];
    reply.role = FrameRole::Reply;
    reply.cause = cause;
    request.cause = cause;
    request.pairedWith = reply.sequence;
    reply.pairedWith = request.sequence;
    TimeReply(request.frame, reply);
    if (reply.exceptionCode)
        request.exceptionCode = reply.exceptionCode;
    outstanding_.reset();
    Place(std::move(reply));
}

std::vector<MonitorRecord> BusPairing::Ready() {
    std::vector<MonitorRecord> ready;
    while (!queue_.empty() && outstanding_ != std::size_t{0}) {
        ready.push_back(std::move(queue_.front()));
        queue_.pop_front();
        if (outstanding_)
            --*outstanding_;
    }
    return ready;
}
