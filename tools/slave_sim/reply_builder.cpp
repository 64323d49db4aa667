/*
 * Turns one request frame into the bytes of its answer in two stages. AnswerRequest drops frames
 * that are too short or meant for another address, strips the CRC, and lets CarryOut choose the
 * handler for the function code. The handler checks the request, reads or writes the RegisterBank
 * and returns a body without CRC, which is an exception body when a check fails. ShapeReply then
 * takes a body, bends its fields, appends the CRC and applies the damage that has to follow it.
 * The handlers index the request freely, because AnswerRequest passes them six bytes or more.
 */
#include "reply_builder.h"

#include "sim_crc.h"

namespace sim {
namespace {

// High byte first: 01h 2Ch gives 300. There is no bounds check, so offset + 1 must lie inside the
// bytes.
std::uint16_t WordAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

void AppendWord(std::vector<std::uint8_t> &bytes, std::uint16_t word) {
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

// The top bit of the function code marks an exception, so 03h comes back as 83h.
std::vector<std::uint8_t> ExceptionBody(std::uint8_t address, std::uint8_t function,
                                        std::uint8_t code) {
    return {address, static_cast<std::uint8_t>(function | 0x80), code};
}

// 03h: any quantity a MODBUS frame can carry, 1 to 125 registers.
std::vector<std::uint8_t> ReadHolding(std::span<const std::uint8_t> request,
                                      const RegisterBank &bank) {
    const std::uint16_t first = WordAt(request, 2);
    const std::uint16_t quantity = WordAt(request, 4);
    if (quantity < 1 || quantity > 125)
        return ExceptionBody(request[0], request[1], IllegalDataValue);
    // Both values widen to 32 bits here, so first + quantity cannot wrap past 65535 back to a low
    // register.
    if (bank.RangeIllegal(first, quantity))
        return ExceptionBody(request[0], request[1], IllegalDataAddress);
    std::vector<std::uint8_t> body{request[0], request[1], static_cast<std::uint8_t>(2 * quantity)};
    // The counter is wider than a register number: a read ending at register 65535 has the bound
    // 65536, which 16 bits could not reach.
    for (std::uint32_t reg = first; reg < std::uint32_t{first} + quantity; ++reg)
        AppendWord(body, bank.values[reg]);
    return body;
}

// 06h: the reply repeats the request.
std::vector<std::uint8_t> WriteSingle(std::span<const std::uint8_t> request, RegisterBank &bank) {
    const std::uint16_t reg = WordAt(request, 2);
    if (bank.RangeIllegal(reg, 1))
        return ExceptionBody(request[0], request[1], IllegalDataAddress);
    bank.values[reg] = WordAt(request, 4);
    return {request.begin(), request.begin() + 6};
}

// 10h: 1 to 123 registers, the byte count twice the quantity.
std::vector<std::uint8_t> WriteMultiple(std::span<const std::uint8_t> request, RegisterBank &bank) {
    const std::uint16_t first = WordAt(request, 2);
    const std::uint16_t quantity = WordAt(request, 4);
    // The size test stands first because request[6] exists only from seven bytes on. Two registers
    // need a byte count of 4 and 11 bytes in all.
    if (request.size() < 7 || quantity < 1 || quantity > 123 || request[6] != 2 * quantity ||
        request.size() != 7u + request[6])
        return ExceptionBody(request[0], request[1], IllegalDataValue);
    if (bank.RangeIllegal(first, quantity))
        return ExceptionBody(request[0], request[1], IllegalDataAddress);
    // Every check is behind us, so a refused request has changed no register.
    for (std::uint16_t i = 0; i < quantity; ++i)
        bank.values[first + i] = WordAt(request, 7 + 2 * std::size_t{i});
    return {request.begin(), request.begin() + 6};
}

std::vector<std::uint8_t> CarryOut(std::span<const std::uint8_t> request, RegisterBank &bank) {
    switch (request[1]) {
    case 0x03:
        return ReadHolding(request, bank);
    case 0x06:
        return WriteSingle(request, bank);
    case 0x10:
        return WriteMultiple(request, bank);
    default:
        return ExceptionBody(request[0], request[1], IllegalFunction);
    }
}

// An exception body carries the function with its top bit set, so it does not compare equal here
// and the count and register faults pass it by.
bool IsNormalReply(const std::vector<std::uint8_t> &body, std::uint8_t function) {
    return body.size() > 2 && body[1] == function;
}

void ApplyFieldFaults(std::vector<std::uint8_t> &body, const Faults &faults) {
    // Both tests must run before the wrong-function fault changes body[1], or they would no longer
    // recognise the reply.
    const bool normal03 = IsNormalReply(body, 0x03);
    const bool normalWrite = IsNormalReply(body, 0x06) || IsNormalReply(body, 0x10);
    if (faults.wrongAddress)
        ++body[0];
    if (faults.wrongFunction)
        ++body[1];
    if (faults.wrongCount && normal03)
        ++body[2];
    if (faults.wrongRegister && normalWrite && body.size() >= 4) {
        // The carry crosses the bytes, 00FFh becoming 0100h, and FFFFh wraps to 0000h.
        const auto reg = static_cast<std::uint16_t>(((body[2] << 8) | body[3]) + 1);
        body[2] = static_cast<std::uint8_t>(reg >> 8);
        body[3] = static_cast<std::uint8_t>(reg & 0xFF);
    }
}

} // namespace

std::optional<std::vector<std::uint8_t>> AnswerRequest(std::span<const std::uint8_t> request,
                                                       std::uint8_t ownAddress, RegisterBank &bank,
                                                       const Faults &faults) {
    // Address, function and two CRC bytes are the least that lets the code below read body[1] and
    // take two bytes off the end.
    if (request.size() < 4)
        return std::nullopt;
    const std::uint8_t address = request[0];
    if (address != ownAddress && address != BroadcastAddress)
        return std::nullopt;
    const auto body = request.first(request.size() - 2);
    if (faults.exceptionCode)
        return address == BroadcastAddress
                   ? std::nullopt
                   : std::optional(ExceptionBody(address, body[1], *faults.exceptionCode));
    // A broadcast is carried out before its reply is dropped, so its writes take effect. Bodies
    // under six bytes never reach the handlers, which read up to offset 5 unchecked.
    auto reply =
        body.size() < 6 ? ExceptionBody(address, body[1], IllegalFunction) : CarryOut(body, bank);
    if (address == BroadcastAddress)
        return std::nullopt;
    return reply;
}

std::vector<std::uint8_t> ShapeReply(std::vector<std::uint8_t> body, const Faults &faults) {
    ApplyFieldFaults(body, faults);
    // Computed after the field faults, so a reply with a wrong field still has a matching CRC and
    // only the field gives it away.
    AppendCrc(body);
    if (faults.badCrc)
        body[body.size() - 2] ^= 0xFF;
    // Counts the CRC bytes too. A length at or beyond the frame's own leaves it whole.
    if (faults.shortLength && *faults.shortLength < body.size())
        body.resize(*faults.shortLength);
    // Added after the cut: short 3 with extra 2 sends five bytes, the last two being 55h.
    body.insert(body.end(), faults.extraBytes, std::uint8_t{0x55});
    return body;
}

} // namespace sim
