#pragma once
// The monitor's frames as a pcap capture for Wireshark: link type DLT_USER0 (147), one packet
// per frame holding its RTU bytes (address to CRC), stamped with the wall-clock time of its
// first byte. Wireshark decodes it once told that User 0 is "mbrtu" (see the README). Pure:
// bytes out; the caller writes them.

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <span>

inline constexpr std::uint32_t PcapLinkUser0 = 147;

// The global header: magic, version 2.4, snap length 65535, link type User 0.
QByteArray PcapHeader();
// One packet record: time stamp (microseconds since the epoch), lengths, bytes.
QByteArray PcapPacket(std::chrono::microseconds sinceEpoch, std::span<const std::uint8_t> bytes);
