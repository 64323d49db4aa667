#pragma once
// Cuts the received byte stream into request frames. The length of 03h, 06h and 10h requests
// follows from their first bytes; anything else is taken whole after a silence on the line.
// Bytes that do not begin a frame with a good CRC are dropped until one does.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

class FrameSplitter {
public:
    void Feed(std::span<const std::uint8_t> bytes);

    // The next complete frame with a good CRC, if one has arrived.
    std::optional<std::vector<std::uint8_t>> Next();

    // The line has gone quiet: whatever is left, taken as one frame.
    std::vector<std::uint8_t> TakeRest();

    bool Empty() const { return pending_.empty(); }
    // Bytes dropped so far because no frame with a good CRC began with them.
    std::size_t Dropped() const { return dropped_; }

private:
    std::optional<std::size_t> ExpectedLength(std::size_t at) const;
    bool GoodFrameAt(std::size_t at) const;
    void Drop(std::size_t count);

    std::vector<std::uint8_t> pending_;
    std::size_t dropped_ = 0;
};

} // namespace sim
