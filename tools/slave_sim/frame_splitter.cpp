#include "frame_splitter.h"

#include "sim_crc.h"

namespace sim {

void FrameSplitter::Feed(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

// Address, function, then: 03h and 06h carry two words; 10h carries two words, a byte count and
// that many bytes. The CRC's two bytes close every frame.
std::optional<std::size_t> FrameSplitter::ExpectedLength(std::size_t at) const {
    if (pending_.size() < at + 2)
        return std::nullopt;
    switch (pending_[at + 1]) {
    case 0x03:
    case 0x06:
        return 8;
    case 0x10:
        if (pending_.size() < at + 7)
            return std::nullopt;
        return std::size_t{9} + pending_[at + 6];
    default:
        return std::nullopt;
    }
}

bool FrameSplitter::GoodFrameAt(std::size_t at) const {
    const auto length = ExpectedLength(at);
    return length && at + *length <= pending_.size() &&
           CrcMatches(std::span<const std::uint8_t>(pending_.data() + at, *length));
}

void FrameSplitter::Drop(std::size_t count) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    dropped_ += count;
}

std::optional<std::vector<std::uint8_t>> FrameSplitter::Next() {
    for (;;) {
        if (pending_.size() < 2)
            return std::nullopt;
        const auto length = ExpectedLength(0);
        if (!length) {
            // Unknown bytes in front: a good frame behind them ends them; otherwise the
            // silence after them does.
            std::size_t at = 1;
            while (at + 2 <= pending_.size() && !GoodFrameAt(at))
                ++at;
            if (at + 2 > pending_.size())
                return std::nullopt;
            Drop(at);
            continue;
        }
        if (pending_.size() < *length)
            return std::nullopt;
        const std::span<const std::uint8_t> candidate(pending_.data(), *length);
        if (CrcMatches(candidate)) {
            std::vector<std::uint8_t> frame(candidate.begin(), candidate.end());
            pending_.erase(pending_.begin(),
                           pending_.begin() + static_cast<std::ptrdiff_t>(*length));
            return frame;
        }
        Drop(1);
    }
}

std::vector<std::uint8_t> FrameSplitter::TakeRest() {
    std::vector<std::uint8_t> rest;
    rest.swap(pending_);
    return rest;
}

} // namespace sim
