/*
 * Works out from the first bytes of a frame which total lengths it can have, and judges a complete
 * frame by its CRC and its fields. CandidateLengths picks the shapes by function code and has a
 * Collector gather them; a shape whose deciding byte is not held yet sets needMore instead of
 * giving a length. PlausibleFrame and CrcMatches take a whole frame and do not depend on each
 * other. No state is kept between calls.
 */
#include "modbus/monitor/frame_lengths.h"

#include "modbus/frame/modbus_frame.h"

#include <algorithm>

namespace {

class Collector {
public:
    explicit Collector(std::span<const std::uint8_t> held) : held_(held) {}

    void Fixed(std::size_t length) { Add(length); }
    // A length of base plus the byte count found at index, where that byte is held.
    void Counted(std::size_t index, std::size_t base) {
        // The count byte must be held before it is read. With index 6 and base 9, seven bytes are
        // needed, and a count of 4 then gives a length of 13.
        if (held_.size() <= index)
            result_.needMore = true;
        else
            Add(base + held_[index]);
    }
    // A read device identification reply: eight header bytes, then per object its id, its
    // length and its value.
    void DeviceIdentification() {
        constexpr std::size_t header = 8;
        if (held_.size() < header) {
            result_.needMore = true;
            return;
        }
        std::size_t at = header;
        // The walk needs each object's id and length byte, not its value, so the length is known
        // before the last value arrives. One object of 5 bytes moves the offset from 8 to 15, a
        // frame of 17 with its CRC.
        for (std::size_t object = 0; object < held_[7]; ++object) {
            if (held_.size() < at + 2) {
                result_.needMore = true;
                return;
            }
            at += 2 + held_[at + 1];
            // Past the largest frame the shape is dropped without needMore, so no bytes are waited
            // for in vain.
            if (at > MaxRtuFrame)
                return;
        }
        Add(at + 2);
    }
    FrameLengths Result() {
        // Bounded by the array as well, so the compiler sees the range never passes its end.
        const std::size_t held = std::min(result_.count, result_.lengths.size());
        // Shapes are added in any order: function 03h with a byte count of 2 adds 8, then 7, and
        // must give 7, 8.
        std::sort(result_.lengths.begin(), result_.lengths.begin() + held);
        return result_;
    }

private:
    void Add(std::size_t length) {
        // Two shapes can agree, as when function 03h has a byte count of 3 and both give 8; the
        // length is kept once.
        if (length < MinRtuFrame || length > MaxRtuFrame || result_.Contains(length) ||
            result_.count == result_.lengths.size())
            return;
        result_.lengths[result_.count++] = length;
    }

    std::span<const std::uint8_t> held_;
    FrameLengths result_;
};

constexpr std::uint8_t MeiDeviceIdentification = 0x0E;

} // namespace

bool FrameLengths::Contains(std::size_t length) const {
    return std::find(lengths.begin(), lengths.begin() + count, length) != lengths.begin() + count;
}

// With lengths 7 and 8 and 7 bytes held the answer is still yes, because of the longer shape.
bool FrameLengths::CouldGrow(std::size_t held) const {
    return needMore || std::any_of(lengths.begin(), lengths.begin() + count,
                                   [held](std::size_t length) { return length > held; });
}

bool KnownFunction(std::uint8_t function) {
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x08:
    case 0x0F:
    case 0x10:
    case 0x17:
    case 0x2B:
        return true;
    default:
        return false;
    }
}

FrameLengths CandidateLengths(std::span<const std::uint8_t> start) {
    Collector lengths(start);
    // Without a function code no length is known, but a lone byte above the highest address is
    // already ruled out.
    if (start.size() < 2) {
        FrameLengths unknown;
        unknown.needMore = start.empty() || start[0] <= MaxSlaveAddress;
        return unknown;
    }
    const std::uint8_t function = start[1];
    // The mask lets an exception reply such as 83h pass as function 03h.
    if (start[0] > MaxSlaveAddress || !KnownFunction(function & 0x7F))
        return {};
    if ((function & ExceptionFlag) != 0) {
        lengths.Fixed(5);
        return lengths.Result();
    }
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
        lengths.Fixed(8);      // start and quantity
        lengths.Counted(2, 5); // byte count and data
        break;
    case 0x05:
    case 0x06:
    case 0x08:
        lengths.Fixed(8); // the reply repeats the request
        break;
    case 0x0F:
    case 0x10:
        lengths.Fixed(8);      // reply: start and quantity
        lengths.Counted(6, 9); // request: start, quantity, byte count and data
        break;
    // Neither shape has a fixed length, so needMore stays set until 11 bytes are held.
    case 0x17:
        lengths.Counted(2, 5);   // reply: byte count and data
        lengths.Counted(10, 13); // request: read and write ranges, byte count and data
        break;
    case 0x2B:
        if (start.size() < 3) {
            FrameLengths unknown;
            unknown.needMore = true;
            return unknown;
        }
        if (start[2] != MeiDeviceIdentification)
            return {};
        lengths.Fixed(7); // request: code and object id
        lengths.DeviceIdentification();
        break;
    default:
        break;
    }
    return lengths.Result();
}

namespace {

unsigned WordAt(std::span<const std::uint8_t> frame, std::size_t at) {
    return static_cast<unsigned>(frame[at] << 8 | frame[at + 1]);
}

bool Within(unsigned value, unsigned low, unsigned high) {
    return value >= low && value <= high;
}

// The size tests stand first in each condition, so a field is read only where the frame reaches
// it. Ten coils need (10 + 7) / 8 = 2 data bytes, a frame of 11.
bool PlausibleRequest(std::span<const std::uint8_t> f) {
    const std::size_t n = f.size();
    switch (f[1]) {
    case 0x01:
    case 0x02:
        return n == 8 && Within(WordAt(f, 4), 1, 2000);
    case 0x03:
    case 0x04:
        return n == 8 && Within(WordAt(f, 4), 1, 125);
    case 0x0F:
        return n >= 9 && n == 9u + f[6] && Within(WordAt(f, 4), 1, 1968) &&
               f[6] == (WordAt(f, 4) + 7) / 8;
    case 0x10:
        return n >= 9 && n == 9u + f[6] && Within(WordAt(f, 4), 1, 123) && f[6] == 2 * WordAt(f, 4);
    case 0x17:
        return n >= 13 && n == 13u + f[10] && Within(WordAt(f, 4), 1, 125) &&
               Within(WordAt(f, 8), 1, 121) && f[10] == 2 * WordAt(f, 8);
    case 0x05:
    case 0x06:
    case 0x08:
        return n == 8;
    case 0x2B:
        return n == 7;
    default:
        return false;
    }
}

bool PlausibleReply(std::span<const std::uint8_t> f) {
    const std::size_t n = f.size();
    switch (f[1]) {
    case 0x01:
    case 0x02:
        return n == 5u + f[2] && f[2] >= 1;
    case 0x03:
    case 0x04:
    case 0x17:
        // Registers are two bytes each, so an odd byte count is no reply.
        return n == 5u + f[2] && f[2] >= 2 && f[2] % 2 == 0;
    case 0x0F:
    case 0x10:
    case 0x05:
    case 0x06:
    case 0x08:
        return n == 8;
    case 0x2B:
        // A request is exactly 7 bytes, so anything longer counts as a reply; its objects are not
        // walked here.
        return n > 7;
    default:
        return false;
    }
}

} // namespace

bool PlausibleFrame(std::span<const std::uint8_t> frame) {
    if (frame.size() < MinRtuFrame)
        return false;
    // This must come before the two switches, whose cases match function codes without the flag.
    if ((frame[1] & ExceptionFlag) != 0)
        return frame.size() == 5;
    return PlausibleRequest(frame) || PlausibleReply(frame);
}

bool CrcMatches(std::span<const std::uint8_t> frame) {
    if (frame.size() < MinRtuFrame)
        return false;
    // The size test above keeps the subtraction from wrapping. The high byte of the result is
    // compared with the first CRC byte on the line.
    const std::uint16_t crc = ModbusCrc16(frame.first(frame.size() - 2));
    return frame[frame.size() - 2] == (crc >> 8) && frame[frame.size() - 1] == (crc & 0xFF);
}
