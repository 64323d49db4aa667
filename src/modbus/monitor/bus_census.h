#pragma once
// What a monitor learnt about each slave and the master over a listening, from its records.
// Pure. Percentiles are by nearest rank, as the Traffic window's statistics have them; the
// census keeps reply times in a bounded histogram (see TimeHistogram for its error). Only
// measured times make its figures; a reply that came in the read of its request is counted
// apart, with its bound.

#include "modbus/monitor/monitor_record.h"
#include "modbus/monitor/time_histogram.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <vector>

// Exact figures of the times, none when there are none.
std::optional<TimeFigures> FiguresOf(std::vector<MonitorMicros> times);

// Replies whose time could only be bounded: how many, and the bound that holds for all of them.
class BoundedTimes {
public:
    void Add(std::optional<MonitorMicros> atMost);
    std::size_t Count() const { return count_; }
    // The largest of the bounds; none when there are none, or one reply had no bound.
    std::optional<MonitorMicros> AtMost() const {
        return bounded_ == count_ ? atMost_ : std::nullopt;
    }

private:
    std::size_t count_ = 0;
    std::size_t bounded_ = 0;
    std::optional<MonitorMicros> atMost_;
};

struct SlaveCensus {
    std::size_t requests = 0;
    std::size_t replies = 0;
    std::size_t noReplies = 0;
    std::size_t stopped = 0; // requests still within their bound when listening stopped
    std::size_t crcErrors = 0;
    std::size_t shortReplies = 0;
    std::size_t wrongFields = 0;
    std::map<std::uint8_t, std::size_t> exceptions; // by code
    TimeHistogram replyTimes;                       // the measured ones only
    BoundedTimes unmeasuredTimes;                   // the replies in the read of their request
    std::size_t timesInDoubt = 0; // replies that may have answered another copy of their request
    std::set<std::uint8_t> functions;
    std::set<std::uint16_t> registers; // the first register of each request, up to a bound
};

// The gaps before the master's requests, in characters, where they were measured.
struct MasterCensus {
    std::size_t requests = 0;
    std::size_t gapsMeasured = 0;
    std::size_t shortGaps = 0; // certainly below 3.5 characters
    std::optional<double> minGapChars;
};

class BusCensus {
public:
    static constexpr std::size_t RegistersKept = 1024;

    void Add(const MonitorRecord &record);

    const std::map<std::uint8_t, SlaveCensus> &Slaves() const { return slaves_; }
    const MasterCensus &Master() const { return master_; }
    std::size_t Orphans() const { return orphans_; }
    std::size_t NoiseRecords() const { return noiseRecords_; }
    std::size_t NoiseBytes() const { return noiseBytes_; }
    std::size_t Records() const { return records_; }

private:
    std::map<std::uint8_t, SlaveCensus> slaves_;
    MasterCensus master_;
    std::size_t orphans_ = 0;
    std::size_t noiseRecords_ = 0;
    std::size_t noiseBytes_ = 0;
    std::size_t records_ = 0;
};
