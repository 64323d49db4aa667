#include "modbus/monitor/frame_finder.h"

#include "modbus/monitor/frame_lengths.h"

#include <algorithm>

namespace {

constexpr MonitorMicros UsbFrame{1000};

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
    const bool fullBurst = settings_.burstSize > 0 && bytes.size() >= settings_.burstSize;
    const MonitorMicros latency =
        fullBurst ? std::min(settings_.readLatency, UsbFrame) : settings_.readLatency;
    const MonitorMicros uncertainty = settings_.charTime + latency;
    const MonitorMicros firstStart = arrived - settings_.charTime * count;
    // The first byte began at firstStart at the latest and the read latency earlier at the
    // soonest: only a gap left after that is certain.
    const bool silence = lastEnd_ && firstStart - *lastEnd_ >= CertainSilence();
    const std::uint32_t read = reads_++;
    for (std::int64_t i = 0; i < count; ++i) {
        const MonitorMicros end = arrived - settings_.charTime * (count - 1 - i);
        held_.push_back(
            {bytes[static_cast<std::size_t>(i)], end, uncertainty, read, i == 0 && silence});
    }
    lastEnd_ = arrived;
    Decide(false, out);
    return out;
}

std::vector<FoundFrame> FrameFinder::Idle(MonitorMicros now) {
    std::vector<FoundFrame> out;
    if (!held_.empty() && lastEnd_ && now - *lastEnd_ >= CertainSilence())
        Decide(true, out);
    return out;
}

std::vector<FoundFrame> FrameFinder::Finish() {
    std::vector<FoundFrame> out;
    Decide(true, out);
    return out;
}

// The first byte after a certain silence, past the first held byte; the held size if none.
std::size_t FrameFinder::SegmentEnd() const {
    for (std::size_t i = 1; i < held_.size(); ++i)
        if (held_[i].silenceBefore)
            return i;
    return held_.size();
}

void FrameFinder::Decide(bool final, std::vector<FoundFrame> &out) {
    std::vector<std::uint8_t> values;
    while (!held_.empty()) {
        const std::size_t segmentEnd = SegmentEnd();
        // A frame cannot span a certain silence.
        const bool closed = final || segmentEnd < held_.size();
        values.clear();
        for (std::size_t i = 0; i < segmentEnd; ++i)
            values.push_back(held_[i].value);
        std::size_t taken = 0; // the held bytes before this are given out
        std::size_t at = std::min(skipped_, segmentEnd);
        while (at < segmentEnd) {
            const std::span<const std::uint8_t> rest(values.data() + at, segmentEnd - at);
            const FrameLengths lengths = CandidateLengths(rest);
            const auto fits = std::find_if(
                lengths.Lengths().begin(), lengths.Lengths().end(), [&](std::size_t length) {
                    return length <= rest.size() && CrcMatches(rest.first(length));
                });
            if (fits != lengths.Lengths().end()) {
                EmitLeftBehind(taken, at, out);
                Emit(FoundKind::Frame, at, at + *fits, out);
                at += *fits;
                taken = at;
                continue;
            }
            // More bytes may still make a frame here; no frame is longer than 256 bytes.
            if (!closed && rest.size() < MaxRtuFrame && lengths.CouldGrow(rest.size())) {
                break;
            }
            ++at;
        }
        if (!closed) {
            // Left-behind bytes wait for the frame or silence that ends their stretch, unless
            // the stretch is longer than any frame could be.
            if (at - taken > MaxRtuFrame) {
                EmitLeftBehind(taken, at, out);
                taken = at;
            }
            skipped_ = at - taken;
            held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(taken));
            return;
        }
        EmitLeftBehind(taken, segmentEnd, out);
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(segmentEnd));
        skipped_ = 0;
    }
}

void FrameFinder::Emit(FoundKind kind, std::size_t from, std::size_t to,
                       std::vector<FoundFrame> &out) {
    FoundFrame frame;
    frame.kind = kind;
    for (std::size_t i = from; i < to; ++i) {
        frame.bytes.push_back(held_[i].value);
        frame.uncertainty = std::max(frame.uncertainty, held_[i].uncertainty);
    }
    frame.start = held_[from].end - settings_.charTime;
    frame.end = held_[to - 1].end;
    if (lastFrameEnd_ && lastFrameRead_ && *lastFrameRead_ != held_[from].read)
        frame.gapBefore = std::max(MonitorMicros{0}, frame.start - *lastFrameEnd_);
    lastFrameEnd_ = frame.end;
    lastFrameRead_ = held_[to - 1].read;
    out.push_back(std::move(frame));
}

// Bytes in no valid frame, from one stretch: a bad CRC where their count is a length their
// header allows, the head of a frame where they are fewer, else noise.
void FrameFinder::EmitLeftBehind(std::size_t from, std::size_t to, std::vector<FoundFrame> &out) {
    if (from >= to)
        return;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = from; i < to; ++i)
        bytes.push_back(held_[i].value);
    const FrameLengths lengths = CandidateLengths(bytes);
    FoundKind kind = FoundKind::Noise;
    if (lengths.Contains(bytes.size()))
        kind = FoundKind::BadCrc;
    else if (bytes.size() >= 2 && lengths.CouldGrow(bytes.size()))
        kind = FoundKind::Short;
    Emit(kind, from, to, out);
}
