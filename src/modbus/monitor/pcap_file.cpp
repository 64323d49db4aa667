#include "modbus/monitor/pcap_file.h"

namespace {

// pcap is written in the writer's byte order; the magic tells the reader which. Little-endian
// is written here, whatever the host.
void Put32(QByteArray &out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}
void Put16(QByteArray &out, std::uint16_t value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}

} // namespace

QByteArray PcapHeader() {
    QByteArray header;
    Put32(header, 0xA1B2C3D4);
    Put16(header, 2);
    Put16(header, 4);
    Put32(header, 0); // time zone: UTC
    Put32(header, 0); // accuracy of time stamps
    Put32(header, 65535);
    Put32(header, PcapLinkUser0);
    return header;
}

QByteArray PcapPacket(std::chrono::microseconds sinceEpoch, std::span<const std::uint8_t> bytes) {
    QByteArray packet;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    Put32(packet, static_cast<std::uint32_t>(seconds.count()));
    Put32(packet, static_cast<std::uint32_t>((sinceEpoch - seconds).count()));
    Put32(packet, static_cast<std::uint32_t>(bytes.size()));
    Put32(packet, static_cast<std::uint32_t>(bytes.size()));
    packet.append(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<qsizetype>(bytes.size()));
    return packet;
}
