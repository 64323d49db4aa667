#pragma once
// Statistics of a set of records: how many attempts, how many accepted, the failures by cause,
// and the reply times with a suggested response delay. Pure: records in, figures out.
//
// Attempts are all records except unsolicited bytes, which belong to no attempt (they are
// counted among the failures all the same, as trouble on the line), bytes that waited before a
// run began, and attempts the user stopped (both counted by cause, apart from the failures).
// A reply time that is only an upper bound (the tester was stalled) is counted apart. Reply times
// come from every record that has one, whatever its cause: a late or garbled reply still tells how
// long the device took, and the late ones are the very replies a response delay must catch.
//
// Percentiles are by nearest rank: the p-th percentile of n sorted values is the value at rank
// ceil(p / 100 * n), counted from 1. The median is the 50th percentile by that rule (of an even
// count, the lower of the middle two).
//
// Suggested response delay: the 99th percentile of the reply times, each counted to the reply's
// last byte (a reply that trickles in must be whole within the wait), plus a margin of 10 % of it,
// at least 5 ms (scheduling and USB jitter grow with the delay; a fast device still needs some
// room), rounded up to the next multiple of 10 ms, then held within 5 to 2000 ms, the range the
// Response Delay field takes.

#include "modbus/traffic/traffic_record.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

struct ReplyTimeFigures {
    std::size_t count = 0;
    TrafficMicros min{0};
    TrafficMicros median{0};
    TrafficMicros p95{0};
    TrafficMicros p99{0};
    TrafficMicros max{0};
    std::chrono::milliseconds suggestedDelay{0};
};

class ReplyTimeBins;

struct TrafficSummary {
    std::size_t attempts = 0;
    std::size_t accepted = 0;
    std::array<std::size_t, TrafficCauseCount> byCause{}; // indexed by TrafficCause
    std::optional<ReplyTimeFigures> replyTimes;           // none without any reply time
    // Reply times the tester knows only as upper bounds (it was stalled while the reply came):
    // counted here, kept out of the figures and the suggestion.
    std::size_t boundedReplyTimes = 0;
    std::size_t inDoubt = 0; // replies that may answer an earlier request: no time counted

    // Accepted attempts in percent of all attempts; 0 without attempts.
    double AcceptedPercent() const;
    std::size_t Count(TrafficCause cause) const { return byCause[static_cast<std::size_t>(cause)]; }
};

inline constexpr std::chrono::milliseconds MinResponseDelay{5};
inline constexpr std::chrono::milliseconds MaxResponseDelay{2000};

// The tester's wait for a reply's first byte (and again for its rest) is one watchdog period:
// ten ticks of a timer whose interval is the Response Delay. A response delay of 10 waits
// 100 ms.
std::chrono::milliseconds ReplyWait(std::chrono::milliseconds responseDelay);

// The Response Delay to type into the window that would catch a reply of this 99th
// percentile: its wait is the 99th percentile plus a margin of 10 % of it, at least 5 ms,
// rounded up to 10 ms; the response delay is a tenth of that wait, within 5 to 2000.
std::chrono::milliseconds SuggestedResponseDelay(TrafficMicros p99);

// Figures of a set of reply times, in any order; none for an empty set. Takes the vector by
// value because it sorts it.
std::optional<ReplyTimeFigures> SummarizeReplyTimes(std::vector<TrafficMicros> times);

// The figures of times kept in bins, with the suggestion for the 99th percentile of
// toLastByte (the reply times themselves where that holds none); none without times.
std::optional<ReplyTimeFigures> SummarizeReplyTimes(const ReplyTimeBins &times,
                                                    const ReplyTimeBins &toLastByte);

// Collects records one at a time, for callers that hold them in a store rather than a span, in
// bounded memory: a soak of any length keeps its reply times in bins.
class TrafficTally {
public:
    TrafficTally();
    ~TrafficTally();
    TrafficTally(const TrafficTally &) = delete;
    TrafficTally &operator=(const TrafficTally &) = delete;

    void Add(const TrafficRecord &record);
    // toLastByte: the reply time counted to the reply's last byte, where known. bound: the time
    // is only an upper bound (the tester was stalled while the reply came).
    void Add(TrafficCause cause, std::optional<TrafficMicros> replyTime,
             std::optional<TrafficMicros> toLastByte = std::nullopt, bool inDoubt = false,
             bool bound = false);
    void Reserve(std::size_t) {}
    TrafficSummary Result() const;

private:
    TrafficSummary counts_;
    std::unique_ptr<ReplyTimeBins> replyTimes_;
    std::unique_ptr<ReplyTimeBins> toLastByte_;
};

// A record's reply time counted to its last reply byte; none without a reply time.
std::optional<TrafficMicros> ReplyTimeToLastByte(const TrafficRecord &record);
