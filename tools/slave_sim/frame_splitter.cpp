#include "frame_splitter.h"

#include "sim_crc.h"

namespace sim {

void FrameSplitter::Feed(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

// Address, function, then: 03h and 06h carry two words; 10h carries two words, a byte count and
// that many bytes. The CRC's two bytes close every frame.
std::optional<std::size_t> FrameSplitter::ExpectedLength() const {
    if (pending_.size() < 2)
        return std::nullopt;
    switch (pending_[1]) {
    case 0x03:
    case 0x06:
        return 8;
    case 0x10:
        if (pending_.size() < 7)
            return std::nullopt;
        return std::size_t{9} + pending_[6];
    default:
        return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> FrameSplitter::Next() {
    for (;;) {
        const auto length = ExpectedLength();
        if (!length || pending_.size() < *length)
            return std::nullopt;
        const std::span<const std::uint8_t> candidate(pending_.data(), *length);
        if (CrcMatches(candidate)) {
            std::vector<std::uint8_t> frame(candidate.begin(), candidate.end());
            pending_.erase(pending_.begin(),
                           pending_.begin() + static_cast<std::ptrdiff_t>(*length));
            return frame;
        }
        pending_.erase(pending_.begin());
        ++dropped_;
    }
}

std::vector<std::uint8_t> FrameSplitter::TakeRest() {
    std::vector<std::uint8_t> rest;
    rest.swap(pending_);
    return rest;
}

} // namespace sim
