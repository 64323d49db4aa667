#pragma once
// How long a request and its replies are on the line, and where a reply starts in what the
// master hears. Every length the engine uses comes from here, worked out from the fields of the
// frame, so a new request kind cannot leave a restated constant behind.

#include "modbus/frame/modbus_frame.h"

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t AddressAndFunctionLength = 2;
inline constexpr std::size_t CrcLength = 2;

// Address, function with bit 7 set, exception code, CRC.
inline constexpr std::size_t ExceptionReplyLength = AddressAndFunctionLength + 1 + CrcLength;

// The value of a read stands after the reply's address, function and byte count.
inline constexpr std::size_t ReadValueOffset = AddressAndFunctionLength + 1;

// A request of the tester, CRC included: register and quantity (03h), register and value
// (06h), or register, quantity, byte count and the values (10h).
constexpr std::size_t RequestLength(std::uint8_t function, std::size_t registers = 1) {
    constexpr std::size_t registerAndWord = 4;
    if (function == FunctionWriteMultiple)
        return AddressAndFunctionLength + registerAndWord + 1 + 2 * registers + CrcLength;
    return AddressAndFunctionLength + registerAndWord + CrcLength;
}

// A normal reply, CRC included: byte count and the values of a read; the register and the
// value or quantity of a write, echoed.
constexpr std::size_t ReplyLength(std::uint8_t function, std::size_t registers = 1) {
    if (function == FunctionReadHolding)
        return AddressAndFunctionLength + 1 + 2 * registers + CrcLength;
    return AddressAndFunctionLength + 4 + CrcLength;
}

// On a two-wire line that echoes, the master hears its own request first, so the reply begins
// right after it.
constexpr std::size_t ReplyStart(bool echo, std::size_t requestLength) {
    return echo ? requestLength : 0;
}
