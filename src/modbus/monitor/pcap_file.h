#pragma once
// The monitor's frames as a pcap capture for Wireshark. A serial line has no addresses, and
// Wireshark's Modbus RTU decoder tells a query from a response only by UDP ports (a 05h, 06h or
// 08h reply equals its request, so content cannot tell it), so each frame goes in an IPv4/UDP
// datagram (link type IPv4, 228): a request from the master's port to PcapSlavePort, a reply
// from PcapSlavePort back, as the monitor decided. Decoded with
// `tshark -o mbrtu.udp.port:5020` (see the README). One packet per frame holding its RTU bytes
// (address to CRC), stamped with the wall-clock time of its first byte. Pure: bytes out; the
// caller writes them.

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <span>

inline constexpr std::uint32_t PcapLinkIpv4 = 228;
inline constexpr std::uint16_t PcapSlavePort = 5020;
inline constexpr std::uint16_t PcapMasterPort = 50200;

// Which way a frame went, as the monitor decided: Unknown goes between two other ports, for
// Wireshark to guess.
enum class PcapDirection : std::uint8_t { ToSlave, FromSlave, Unknown };

// The global header: magic, version 2.4, snap length 65535, link type IPv4.
QByteArray PcapHeader();
// One packet record: time stamp (microseconds since the epoch), lengths, IPv4 and UDP headers,
// the frame's bytes.
QByteArray PcapPacket(std::chrono::microseconds sinceEpoch, std::span<const std::uint8_t> bytes,
                      PcapDirection direction = PcapDirection::Unknown);
