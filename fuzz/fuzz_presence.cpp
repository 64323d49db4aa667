// Fuzzes the address scan's presence check against its rules written out here again: where the
// line echoes and suppression is off, a copy of the request at the start is the echo; with
// suppression on, as many bytes as the request are dropped. What follows counts the slave
// present only as a whole 03h reply of one register (byte count 2) or an exception reply (83h)
// from that slave with a CRC that holds, and never when its first seven bytes (a reply's length)
// are those of the request, however well its CRC holds: an echo, or an echo cut short, is never
// presence.
//
// Input: slave, register, whether suppression is on, a choice of how the received bytes start
// (nothing, the request, the request cut short, the request twice, a correct reply, an
// exception reply), then literal bytes appended.

#include "fuzz_input.h"
#include "modbus/reply_judge.h"

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint16_t Crc(const std::uint8_t *bytes, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

void AppendCrc(Bytes &frame) {
    const std::uint16_t crc = Crc(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool CrcHolds(const Bytes &bytes, std::size_t length) {
    return bytes.size() >= length && Crc(bytes.data(), length) == 0;
}

bool Prefix(const Bytes &a, const Bytes &b, std::size_t length) {
    return a.size() >= length && b.size() >= length &&
           std::equal(a.begin(), a.begin() + length, b.begin());
}

Presence Oracle(const Bytes &received, const Bytes &request, std::uint8_t slave, bool suppressed) {
    Bytes rest = received;
    bool echoed = false;
    if (suppressed) {
        rest.erase(rest.begin(),
                   rest.begin() + static_cast<long>(std::min(rest.size(), request.size())));
    } else if (Prefix(received, request, request.size())) {
        echoed = true;
        rest.erase(rest.begin(), rest.begin() + static_cast<long>(request.size()));
    }
    // A copy of the request as long as a reply, whole or cut short after it: an echo.
    if (Prefix(rest, request, 7))
        return Presence::EchoOnly;
    const bool reply = rest.size() >= 7 && rest[0] == slave && rest[1] == 0x03 && rest[2] == 2 &&
                       CrcHolds(rest, 7);
    const bool exception =
        rest.size() >= 5 && rest[0] == slave && rest[1] == 0x83 && CrcHolds(rest, 5);
    if (reply || exception)
        return Presence::Answered;
    return echoed ? Presence::EchoOnly : Presence::Absent;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput input(data, size);
    const std::uint8_t slave = input.Byte();
    const std::uint16_t reg = input.Word();
    const bool suppressed = input.Flag();
    Bytes request{
        slave, 0x03, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg & 0xFF),
        0x00,  0x01};
    AppendCrc(request);
    Bytes received;
    const std::uint8_t start = input.Byte();
    switch (start % 6) {
    case 1:
        received = request;
        break;
    case 2:
        received.assign(request.begin(), request.begin() + 1 + (start >> 3) % 7);
        break;
    case 3:
        received = request;
        received.insert(received.end(), request.begin(), request.end());
        break;
    case 4:
        received = {slave, 0x03, 0x02, input.Byte(), input.Byte()};
        AppendCrc(received);
        break;
    case 5:
        received = {slave, 0x83, input.Byte()};
        AppendCrc(received);
        break;
    default:
        break;
    }
    const QByteArray literal = input.Rest();
    received.insert(received.end(), literal.begin(), literal.end());

    const Presence presence = PresenceAfter(received, request, slave, suppressed);
    FuzzCheck(presence == Oracle(received, request, slave, suppressed),
              "presence as the rules give");
    return 0;
}
