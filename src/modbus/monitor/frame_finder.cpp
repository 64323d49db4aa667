#include "modbus/monitor/frame_finder.h"

#include "modbus/monitor/frame_lengths.h"

#include <algorithm>

namespace {

constexpr MonitorMicros UsbFrame{1000};
// A frame never pauses this long: a wait that long after a certain silence is no delay of the
// machine or the adapter either, so the held bytes can be decided.
constexpr MonitorMicros IdleMargin{100'000};
// The head of a frame that may still grow waits longer: a listener or a writer held up by a
// busy machine stops a frame's bytes for longer than a line ever does.
constexpr MonitorMicros StallMargin{1'000'000};

} // namespace

MonitorMicros FrameFinder::CertainSilence() const {
    const auto silence =
        std::chrono::duration_cast<MonitorMicros>(settings_.charTime * settings_.silenceChars);
    return silence + settings_.readLatency;
}

std::vector<FoundFrame> FrameFinder::Feed(MonitorMicros arrived,
                                          std::span<const std::uint8_t> bytes) {
    std::vector<FoundFrame> out;
    if (bytes.empty())
        return out;
    const auto count = static_cast<std::int64_t>(bytes.size());
    // Bytes follow each other on the wire: this read's bytes began after the last one before
    // ended. Where the read came too soon for that, the read before came late by at least the
    // overlap (a jittery adapter, a busy machine): this read's bytes are laid after the last
    // ones, not over them, and uncertain by as much more; a delay beyond the stated latency
    // widens every later time's uncertainty. This read's own delay shows only in the next.
    const MonitorMicros readLatency = std::max(settings_.readLatency, delaySeen_);
    const bool fullBurst = settings_.burstSize > 0 && bytes.size() >= settings_.burstSize;
    const MonitorMicros latency = fullBurst ? std::min(readLatency, UsbFrame) : readLatency;
    const MonitorMicros laidEnd =
        lastLaid_ ? std::max(arrived, *lastLaid_ + settings_.charTime * count) : arrived;
    const MonitorMicros pushed = laidEnd - arrived;
    delaySeen_ = std::max(delaySeen_, pushed);
    // A full packet left the adapter when its last byte came: that byte is known to a USB
    // frame. The bytes before it may have waited out a silence inside the packet, up to the
    // latency timer. Bytes laid later than their read are off by as much more.
    const MonitorMicros lastUncertainty = settings_.charTime + latency + pushed;
    const MonitorMicros uncertainty = settings_.charTime + readLatency + pushed;
    const MonitorMicros firstStart = laidEnd - settings_.charTime * count;
    // The first byte began at firstStart at the latest and the read latency earlier at the
    // soonest: only a gap left after that is certain.
    const MonitorMicros gap = lastLaid_ ? firstStart - *lastLaid_ : MonitorMicros{0};
    const bool silence = lastEnd_ && gap >= CertainSilence();
    const std::uint32_t read = reads_++;
    const std::optional<MonitorMicros> floor =
        lastEnd_ ? std::optional(*lastEnd_ - latency) : std::nullopt;
    // A read longer than one latency timer's worth of bytes joined packets (a listener held up,
    // or a full packet): a pause of any length may lie inside it, so a byte before its end is
    // known only to have come after the bytes ahead of it.
    const bool joined = settings_.charTime * (count - 1) > readLatency;
    for (std::int64_t i = 0; i < count; ++i) {
        const MonitorMicros end = laidEnd - settings_.charTime * (count - 1 - i);
        const bool last = i == count - 1;
        // A bound stated to the user takes the whole latency: a read may join packets.
        std::optional<MonitorMicros> byPlace;
        if (lastEnd_)
            byPlace = *lastEnd_ - readLatency + settings_.charTime * i;
        if (last)
            byPlace = std::max(byPlace.value_or(arrived - readLatency), arrived - readLatency);
        MonitorMicros byteUncertainty = last ? lastUncertainty : uncertainty;
        if (joined && !last && byPlace)
            byteUncertainty = std::max(byteUncertainty, end - *byPlace);
        held_.push_back({bytes[static_cast<std::size_t>(i)], end, byteUncertainty,
                         last ? std::optional(arrived - latency) : floor, byPlace, read, last,
                         i == 0 && silence, i == 0 ? gap : MonitorMicros{0}});
    }
    lastEnd_ = arrived;
    lastLaid_ = laidEnd;
    Decide(false, out);
    return out;
}

std::vector<FoundFrame> FrameFinder::Idle(MonitorMicros now) {
    std::vector<FoundFrame> out;
    if (held_.empty() || !lastEnd_ || now - *lastEnd_ < CertainSilence() + IdleMargin)
        return out;
    if (now - *lastEnd_ < CertainSilence() + StallMargin && HeadMayGrow())
        return out;
    Decide(true, out);
    return out;
}

bool FrameFinder::HeadMayGrow() const {
    std::vector<std::uint8_t> head;
    for (std::size_t i = std::min(skipped_, held_.size()); i < held_.size(); ++i)
        head.push_back(held_[i].value);
    return !head.empty() && head.size() < MaxRtuFrame &&
           CandidateLengths(head).CouldGrow(head.size());
}

std::vector<FoundFrame> FrameFinder::Finish() {
    std::vector<FoundFrame> out;
    Decide(true, out);
    return out;
}

void FrameFinder::Decide(bool final, std::vector<FoundFrame> &out) {
    std::vector<std::uint8_t> values;
    values.reserve(held_.size());
    for (const HeldByte &byte : held_)
        values.push_back(byte.value);
    std::size_t taken = 0; // the held bytes before this are given out
    std::size_t at = std::min(skipped_, values.size());
    while (at < values.size()) {
        const std::span<const std::uint8_t> rest(values.data() + at, values.size() - at);
        const FrameLengths lengths = CandidateLengths(rest);
        std::optional<std::size_t> sound;  // CRC and fields agree
        std::optional<std::size_t> chance; // only the CRC
        for (std::size_t length : lengths.Lengths()) {
            if (length > rest.size() || !CrcMatches(rest.first(length)))
                continue;
            if (PlausibleFrame(rest.first(length))) {
                sound = length;
                break;
            }
            chance = chance.value_or(length);
        }
        // More bytes may still make a frame here; no frame is longer than 256 bytes.
        const bool mayGrow = !final && rest.size() < MaxRtuFrame && lengths.CouldGrow(rest.size());
        if (!sound && chance && !mayGrow)
            sound = chance;
        if (sound) {
            EmitLeftBehind(taken, at, out);
            Emit(FoundKind::Frame, at, at + *sound, out);
            at += *sound;
            taken = at;
            continue;
        }
        if (mayGrow)
            break;
        ++at;
    }
    if (final) {
        EmitLeftBehind(taken, held_.size(), out);
        held_.clear();
        skipped_ = 0;
        return;
    }
    // Left-behind bytes wait for the frame that ends their stretch, unless the stretch is
    // longer than any frame could be.
    if (at - taken > MaxRtuFrame) {
        EmitLeftBehind(taken, at, out);
        taken = at;
    }
    skipped_ = at - taken;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(taken));
}

void FrameFinder::Emit(FoundKind kind, std::size_t from, std::size_t to,
                       std::vector<FoundFrame> &out) {
    FoundFrame frame;
    frame.kind = kind;
    for (std::size_t i = from; i < to; ++i)
        frame.bytes.push_back(held_[i].value);
    // A frame's bytes follow each other on the wire, so within one read its start is known as
    // well as its end; across reads, each end as well as its own read tells it.
    frame.uncertainty = held_[to - 1].read == held_[from].read
                            ? held_[to - 1].uncertainty
                            : std::max(held_[from].uncertainty, held_[to - 1].uncertainty);
    frame.start = held_[from].end - settings_.charTime;
    frame.end = held_[to - 1].end;
    frame.firstRead = held_[from].read;
    frame.lastRead = held_[to - 1].read;
    frame.startUncertainty = EdgeUncertainty(held_[from]);
    frame.endUncertainty = EdgeUncertainty(held_[to - 1]);
    const MonitorMicros soonest = held_[to - 1].end - frame.endUncertainty;
    frame.earliestEnd = std::max(soonest, held_[to - 1].earliestByPlace.value_or(soonest));
    if (lastFrameEnd_ && lastFrameRead_ && *lastFrameRead_ != held_[from].read)
        frame.gapBefore = std::max(MonitorMicros{0}, frame.start - *lastFrameEnd_);
    if (lastFrameEarliestEnd_)
        frame.gapAtMost = std::max(MonitorMicros{0}, frame.start - *lastFrameEarliestEnd_);
    lastFrameEnd_ = frame.end;
    lastFrameRead_ = held_[to - 1].read;
    lastFrameEarliestEnd_ = held_[to - 1].earliestEnd;
    out.push_back(std::move(frame));
}

MonitorMicros FrameFinder::EdgeUncertainty(const HeldByte &byte) const {
    return byte.lastOfRead
               ? byte.uncertainty
               : std::max(byte.uncertainty,
                          settings_.charTime + std::max(settings_.readLatency, delaySeen_));
}

// Bytes in no valid frame, from one stretch, each piece between certain silences on its own:
// a bad CRC where its count is a length its header allows, the head of a frame where it is
// fewer, else noise. A silence is certain only as far as the latency stated holds; a late read
// (an adapter's or the machine's) fakes one. So a frame whose header gives its length, and whose
// bytes end just where a silence or a valid frame begins, is taken whole across a silence that
// is not sure; and noise is not split by one either.
void FrameFinder::EmitLeftBehind(std::size_t from, std::size_t to, std::vector<FoundFrame> &out) {
    std::size_t piece = from;
    while (piece < to) {
        if (const std::optional<std::size_t> length = LengthAcross(piece, to)) {
            Emit(FoundKind::BadCrc, piece, piece + *length, out);
            piece += *length;
            continue;
        }
        std::size_t end = NextSilence(piece, to);
        const FoundKind kind = PieceKind(piece, end);
        while (kind == FoundKind::Noise && end < to && !SureSilence(end, settings_.readLatency) &&
               !LengthAcross(end, to) && PieceKind(end, NextSilence(end, to)) == FoundKind::Noise)
            end = NextSilence(end, to);
        Emit(kind, piece, end, out);
        piece = end;
    }
}

std::size_t FrameFinder::NextSilence(std::size_t from, std::size_t to) const {
    for (std::size_t i = from + 1; i < to; ++i)
        if (held_[i].silenceBefore)
            return i;
    return to;
}

bool FrameFinder::SureSilence(std::size_t at, MonitorMicros margin) const {
    return held_[at].silenceBefore && held_[at].silence >= CertainSilence() + margin;
}

// The length the header at from gives, where the bytes of that length run over a silence that
// is not sure and end where a silence or the stretch does.
std::optional<std::size_t> FrameFinder::LengthAcross(std::size_t from, std::size_t to) const {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = from; i < to; ++i)
        bytes.push_back(held_[i].value);
    const FrameLengths lengths = CandidateLengths(bytes);
    for (const std::size_t length : lengths.Lengths()) {
        const std::size_t end = from + length;
        if (end > to)
            break;
        if (end != to && !held_[end].silenceBefore)
            continue;
        bool across = false;
        bool sure = false;
        for (std::size_t i = from + 1; i < end; ++i) {
            across = across || held_[i].silenceBefore;
            sure = sure || SureSilence(i, IdleMargin);
        }
        if (across && !sure)
            return length;
    }
    return std::nullopt;
}

FoundKind FrameFinder::PieceKind(std::size_t from, std::size_t to) const {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = from; i < to; ++i)
        bytes.push_back(held_[i].value);
    const FrameLengths lengths = CandidateLengths(bytes);
    if (lengths.Contains(bytes.size()))
        return FoundKind::BadCrc;
    if (bytes.size() >= 2 && lengths.CouldGrow(bytes.size()))
        return FoundKind::Short;
    return FoundKind::Noise;
}

std::optional<MonitorMicros> FrameFinder::HeldSince() const {
    if (held_.empty())
        return std::nullopt;
    return held_.front().end - settings_.charTime - held_.front().uncertainty;
}
