#pragma once
// Reply checks and the retry policy: wait for the reply in the session's reception buffer,
// judge it field by field, show it, and decide between accepting, retrying silently and asking
// the user.

#include "modbus/check_outcome.h"

#include <cstdint>

class MasterSession;

CheckOutcome CheckReadReply(MasterSession &session, std::uint8_t slaveAddress,
                            std::uint8_t replyFunction, std::uint8_t byteCount);
CheckOutcome CheckWriteSingleReply(MasterSession &session, std::uint8_t slaveAddress,
                                   std::uint8_t replyFunction, std::uint16_t reg);
CheckOutcome CheckWriteMultipleReply(MasterSession &session, std::uint8_t slaveAddress,
                                     std::uint8_t replyFunction, std::uint16_t reg,
                                     std::uint8_t requestLength);
