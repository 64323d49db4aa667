#pragma once
// The four register transactions: build, clear, show, send, check; until the reply is
// accepted, the user aborts or the port turns out to be offline.

#include <cstdint>

bool ReadRegister(std::uint8_t slaveAddress, std::uint16_t reg, std::uint16_t &value);
bool WriteRegister(std::uint8_t slaveAddress, std::uint16_t reg, std::uint16_t value);
bool WriteRegisterMulti(std::uint8_t slaveAddress, std::uint16_t reg, std::uint16_t value);
bool WriteTwoRegisters(std::uint8_t slaveAddress, std::uint16_t reg, std::uint16_t value1,
                       std::uint16_t value2);
