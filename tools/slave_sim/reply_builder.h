#pragma once
// The slave's answer to one request: what a correct MODBUS slave would reply, then shaped by
// the faults asked for.

#include "faults.h"
#include "register_bank.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

inline constexpr std::uint8_t BroadcastAddress = 0;
inline constexpr std::uint8_t IllegalFunction = 0x01;
inline constexpr std::uint8_t IllegalDataAddress = 0x02;
inline constexpr std::uint8_t IllegalDataValue = 0x03;

// The reply body (everything in front of the CRC) to a request whose CRC has been checked, or
// nothing when the request is not for this slave or is a broadcast (writes of a broadcast are
// carried out all the same). An exception code among the faults replaces the reply and leaves
// the registers alone.
std::optional<std::vector<std::uint8_t>> AnswerRequest(std::span<const std::uint8_t> request,
                                                       std::uint8_t ownAddress, RegisterBank &bank,
                                                       const Faults &faults);

// The bytes that go on the line for a reply body: field faults, CRC, CRC fault, then the
// reply cut short and extra bytes added.
std::vector<std::uint8_t> ShapeReply(std::vector<std::uint8_t> body, const Faults &faults);

} // namespace sim
