#pragma once
// Reply checks and the retry policy: wait for the reply in ReceiveBuffer, judge it field by
// field, show it, and decide between accepting, retrying silently and asking the user.

#include "check_outcome.h"

#include <cstdint>

// Failed checks within one transaction; the transaction clears it before its first attempt.
extern std::uint16_t RetryCount;

inline constexpr std::uint16_t SilentRetries = 4;

// How a transaction treats its failures. The tester window asks the user after four silent
// retries; the repeat test, the address scan and the command line set their own count and
// have no user to ask: where the dialog would open, the transaction ends as Abort would.
struct RetryPolicy {
    std::uint16_t silentRetries = SilentRetries;
    bool askUser = true;
};
extern RetryPolicy CurrentRetryPolicy;

// Puts the module back to its program-start state, the window's retry policy included.
void ResetReplyChecks();

CheckOutcome CheckReadReply(std::uint8_t slaveAddress, std::uint8_t replyFunction,
                            std::uint8_t byteCount);
CheckOutcome CheckWriteSingleReply(std::uint8_t slaveAddress, std::uint8_t replyFunction,
                                   std::uint16_t reg);
CheckOutcome CheckWriteMultipleReply(std::uint8_t slaveAddress, std::uint8_t replyFunction,
                                     std::uint16_t reg, std::uint8_t requestLength);
