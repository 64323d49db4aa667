#pragma once
// Copies of one 05h, 06h or 08h frame heard one after another. Their replies equal their
// requests, so the line alone cannot say which copy is a request and which a reply: a master's
// retry looks like a reply. Each copy is either a request answered by the next copy (within the
// reply bound), or a request that got no reply. The first copy is a request. The reading with
// the fewest unanswered requests is the one taken; every such reading has the same number of
// them, so only which ones, and the reply times, can be in doubt. Where more than one reading
// remains, the one with the shortest replies is told and the chain is marked in doubt. Pure.

#include "modbus/monitor/found_frame.h"

#include <span>
#include <vector>

enum class CopyPart : std::uint8_t { Answered, Reply, Unanswered };

struct ChainReading {
    std::vector<CopyPart> parts; // one per copy
    bool inDoubt = false;        // another reading fits the line as well
};

struct CopyTimes {
    MonitorMicros start;
    MonitorMicros end;
};

ChainReading ReadChain(std::span<const CopyTimes> copies, MonitorMicros replyBound);
