/*
 * Builds the stream one request and reply at a time from a running number, so the same size gives
 * the same bytes.
 */
#include "poll_stream.h"

#include "modbus/frame/modbus_frame.h"

namespace {

std::vector<std::uint8_t> WithCrc(std::vector<std::uint8_t> body) {
    const std::uint16_t crc = ModbusCrc16(body);
    body.push_back(static_cast<std::uint8_t>(crc >> 8));
    body.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return body;
}

} // namespace

std::vector<std::uint8_t> PollStream(std::size_t bytes) {
    std::vector<std::uint8_t> stream;
    stream.reserve(bytes + 64);
    // Whole transactions only: 8 bytes of request and 25 of reply make 33, so asking for 100 bytes
    // gives 132. The overshoot stays below 33, within the 64 spare bytes reserved.
    for (std::uint16_t n = 0; stream.size() < bytes; ++n) {
        const auto slave = static_cast<std::uint8_t>(1 + n % 3);
        const auto reg = static_cast<std::uint8_t>(n % 200);
        const auto request = WithCrc({slave, 0x03, 0x00, reg, 0x00, 0x0A});
        std::vector<std::uint8_t> body{slave, 0x03, 20};
        for (int i = 0; i < 10; ++i) {
            body.push_back(static_cast<std::uint8_t>(n >> 8));
            body.push_back(static_cast<std::uint8_t>(n + i));
        }
        const auto reply = WithCrc(body);
        stream.insert(stream.end(), request.begin(), request.end());
        stream.insert(stream.end(), reply.begin(), reply.end());
    }
    return stream;
}
