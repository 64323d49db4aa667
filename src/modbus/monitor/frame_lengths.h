#pragma once
// The lengths a frame starting at a given byte can have on the line, CRC included, read from
// its address, its function code and, where the length rests on one, its byte count: the
// requests and replies of 01h-06h, 0Fh, 10h, 17h, 08h and 2Bh/0Eh, and exception replies.
// A monitor hears both directions and cannot tell a request from a reply before it has the
// whole frame, so every shape of the function is a candidate. Pure.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The largest RTU frame: 256 bytes, address and CRC included.
inline constexpr std::size_t MaxRtuFrame = 256;
inline constexpr std::size_t MinRtuFrame = 4;
inline constexpr std::uint8_t MaxSlaveAddress = 247;

struct FrameLengths {
    std::array<std::size_t, 4> lengths{}; // ascending
    std::size_t count = 0;
    // A further shape needs bytes not held yet to know its length (a byte count, an object).
    bool needMore = false;

    std::span<const std::size_t> Lengths() const { return {lengths.data(), count}; }
    bool Contains(std::size_t length) const;
    // Whether the held bytes could still grow into a frame of one of these shapes.
    bool CouldGrow(std::size_t held) const;
};

// The candidates for a frame whose first bytes (as many as are held) are `start`; none where
// the address is above 247 or the function is none of the known ones.
FrameLengths CandidateLengths(std::span<const std::uint8_t> start);

// Whether the function code (bit 7 clear) is one the monitor knows the frames of.
bool KnownFunction(std::uint8_t function);

// Whether the frame's fields make sense as a request or as a reply: quantities within what the
// function allows, byte counts that agree with them. A CRC matches by chance once in 65536
// tries; this tells such a chance from the frame whose CRC it really is.
bool PlausibleFrame(std::span<const std::uint8_t> frame);

// Whether the last two bytes are the CRC of the rest.
bool CrcMatches(std::span<const std::uint8_t> frame);
