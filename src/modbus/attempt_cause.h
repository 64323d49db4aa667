#pragma once
// Why an attempt ended as it did, named from a fixed set with the numbers behind it: a pure
// function of what was sent, what came back and how the reply judge saw it. Where several
// causes apply, the most specific wins: line errors beat a wrong field or CRC (they explain
// it), an echo beats no reply, an exception is the slave's own word.

#include "modbus/reply_judge.h"
#include "modbus/traffic/traffic_cause.h"
#include "platform/ports/line_errors.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

struct AttemptFacts {
    std::span<const std::uint8_t> request;  // as sent, CRC included
    std::span<const std::uint8_t> received; // everything heard when the judge decided
    bool echoSuppression = false;
    ReplyExpectation expected;
    Judgement judgement;
    std::optional<LineErrorCounts> lineErrors; // counted during the attempt, where known
    std::chrono::milliseconds responseDelay{0};
    std::chrono::microseconds replyWait{0}; // as really waited; 0: ten response delays
};

struct NamedCause {
    TrafficCause cause = TrafficCause::Ok;
    QString detail;
};

// The cause of an attempt from its facts. An accepted write whose reply does not repeat the value
// (06h) or the quantity (10h) written is named wrong-field all the same: the window accepts it,
// and the record says what differed.
NamedCause NameCause(const AttemptFacts &facts);
