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

// Network byte order, as the IPv4 and UDP headers have it.
void PutBig16(QByteArray &out, std::uint16_t value) {
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value & 0xFF));
}

std::uint16_t HeaderChecksum(const QByteArray &header) {
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i + 1 < header.size(); i += 2)
        sum += static_cast<std::uint32_t>(static_cast<std::uint8_t>(header[i]) << 8 |
                                          static_cast<std::uint8_t>(header[i + 1]));
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// An IPv4 header (loopback to loopback, UDP, no options) and a UDP header without a checksum,
// which IPv4 allows, around the frame.
QByteArray Datagram(std::span<const std::uint8_t> bytes, PcapDirection direction) {
    constexpr std::uint16_t ipHeader = 20;
    constexpr std::uint16_t udpHeader = 8;
    constexpr std::uint16_t otherPort = PcapMasterPort + 1;
    const auto length = static_cast<std::uint16_t>(bytes.size());
    const std::uint16_t source = direction == PcapDirection::FromSlave ? PcapSlavePort
                                 : direction == PcapDirection::ToSlave ? PcapMasterPort
                                                                       : otherPort;
    const std::uint16_t destination = direction == PcapDirection::ToSlave     ? PcapSlavePort
                                      : direction == PcapDirection::FromSlave ? PcapMasterPort
                                                                              : otherPort;
    QByteArray ip;
    ip.append(static_cast<char>(0x45)); // version 4, five words of header
    ip.append('\0');
    PutBig16(ip, ipHeader + udpHeader + length);
    PutBig16(ip, 0);      // identification
    PutBig16(ip, 0x4000); // do not fragment
    ip.append(static_cast<char>(64));
    ip.append(static_cast<char>(17)); // UDP
    PutBig16(ip, 0);                  // the checksum, filled in below
    for (int address = 0; address < 2; ++address)
        ip.append(QByteArray::fromRawData("\x7F\x00\x00\x01", 4));
    const std::uint16_t checksum = HeaderChecksum(ip);
    ip[10] = static_cast<char>(checksum >> 8);
    ip[11] = static_cast<char>(checksum & 0xFF);
    PutBig16(ip, source);
    PutBig16(ip, destination);
    PutBig16(ip, udpHeader + length);
    PutBig16(ip, 0);
    ip.append(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    return ip;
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
    Put32(header, PcapLinkIpv4);
    return header;
}

QByteArray PcapPacket(std::chrono::microseconds sinceEpoch, std::span<const std::uint8_t> bytes,
                      PcapDirection direction) {
    const QByteArray datagram = Datagram(bytes, direction);
    QByteArray packet;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    Put32(packet, static_cast<std::uint32_t>(seconds.count()));
    Put32(packet, static_cast<std::uint32_t>((sinceEpoch - seconds).count()));
    Put32(packet, static_cast<std::uint32_t>(datagram.size()));
    Put32(packet, static_cast<std::uint32_t>(datagram.size()));
    packet.append(datagram);
    return packet;
}
