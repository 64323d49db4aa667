#pragma once
// The four register transactions: build, clear, show, send, check; until the reply is
// accepted, the user aborts or the port turns out to be offline.

#include <cstdint>

class MasterSession;

bool ReadRegister(MasterSession &session, std::uint8_t slaveAddress, std::uint16_t reg,
                  std::uint16_t &value);
bool WriteRegister(MasterSession &session, std::uint8_t slaveAddress, std::uint16_t reg,
                   std::uint16_t value);
bool WriteRegisterMulti(MasterSession &session, std::uint8_t slaveAddress, std::uint16_t reg,
                        std::uint16_t value);
bool WriteTwoRegisters(MasterSession &session, std::uint8_t slaveAddress, std::uint16_t reg,
                       std::uint16_t value1, std::uint16_t value2);
