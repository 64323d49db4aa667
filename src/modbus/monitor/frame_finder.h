#pragma once
// Frames found in a time-stamped byte stream, as a passive monitor hears it. Pure: reads
// (bytes and the moment they were taken) in, found frames out, in line order.
//
// A USB adapter hands bytes over in bursts (a full packet of 32, 62 or 64 bytes, or what came
// within its latency timer), so a silence between two reads is no frame boundary by itself,
// and one read may hold the end of a request and its whole reply. Frames are therefore found by
// content: at each candidate start, every length the frame's function allows (see
// CandidateLengths) is tried, the shortest whose CRC matches is taken, and a byte where none
// matches is left behind and the search moves on by one. Bytes wait while they may still grow
// into a frame. A silence of at least the configured number of characters (3.5 by default) that
// is certain despite the read latency splits what is left behind: each piece becomes one record,
// a frame with a bad CRC where its length is one its header allows, a short frame where it is
// fewer, else noise with its count. A silence never cuts a frame whose CRC matches: under load a
// late read looks like one. Nor does it cut a frame whose header gives a length that ends just
// where the next silence or frame begins, unless it is far longer than any delay of a read. Once
// nothing has come for a certain silence and a margin, every held byte is decided (the head of a
// frame that may still grow after a longer one).
//
// Time stamps: the last byte of a read ended at most when the read returned, and each byte
// before it one character time earlier than the next. A read that is not a full burst may have
// waited for the adapter's latency timer, so every time is uncertain by one character time plus
// that latency. A full burst leaves the adapter at once, so its last byte is known to a
// millisecond (a USB frame), and so is the frame that ends with it; the bytes before a silence
// inside the packet waited out that silence in the adapter, up to the latency.
//
// Bytes are laid one after another across reads too: a read that comes too soon for its bytes
// to follow the ones before shows that the read before came late, later than the latency
// stated; each time is from then on uncertain by the longest such delay seen, so stamps never
// go backwards and the uncertainty stated covers the delays the line showed.
//
// So a silence inside one read is never measured: the bytes of a read are laid back to back
// whatever pause lay between them. It is only bounded: a later byte of the read started at the
// latest at its laid time, an earlier one ended at the soonest its uncertainty before its laid
// time, and a character time per byte ahead of it in the read after the read before (less the
// read latency). Each found frame names its reads and that soonest end, so the time from a
// request to a reply in the same read gets its bound.

#include "modbus/monitor/found_frame.h"

#include <cstddef>
#include <span>

struct FinderSettings {
    MonitorMicros charTime{1146}; // one character on the line (9600 8N1 by default)
    double silenceChars = 3.5;    // the silence that ends a frame
    MonitorMicros readLatency{0}; // how long received bytes may wait before a read gets them
    std::size_t burstSize = 0;    // the adapter's full packet; 0 where unknown
};

class FrameFinder {
public:
    explicit FrameFinder(FinderSettings settings) : settings_(settings) {}

    // One read: its bytes and the moment it returned.
    std::vector<FoundFrame> Feed(MonitorMicros arrived, std::span<const std::uint8_t> bytes);
    // Nothing was read until now: after a certain silence and a margin, every held byte is
    // decided; the head of a frame that may still grow waits out a longer margin, as long as a
    // busy machine may hold up its bytes.
    std::vector<FoundFrame> Idle(MonitorMicros now);
    // The end of listening: every held byte is decided.
    std::vector<FoundFrame> Finish();

    std::size_t Held() const { return held_.size(); }
    // The soonest the first byte held can have begun; none when none is held.
    std::optional<MonitorMicros> HeldSince() const;
    // The silence, in microseconds, that is certain whatever the read latency.
    MonitorMicros CertainSilence() const;

private:
    struct HeldByte {
        std::uint8_t value;
        MonitorMicros end;         // its stop bit, as estimated
        MonitorMicros uncertainty; // of that estimate
        // The earliest its stop bit can have been: a read's last byte at most the latency
        // before the read, the others at most the latency before the read ahead of it.
        std::optional<MonitorMicros> earliestEnd;
        // The same, counting the character times of the bytes ahead of it in its read: they all
        // came after the read before, one after another.
        std::optional<MonitorMicros> earliestByPlace;
        std::uint32_t read;    // which read brought it
        bool lastOfRead;       // its read's time is its own
        bool silenceBefore;    // a certain silence came before it
        MonitorMicros silence; // the silence before it as the reads make it out
    };

    void Decide(bool final, std::vector<FoundFrame> &out);
    void Emit(FoundKind kind, std::size_t from, std::size_t to, std::vector<FoundFrame> &out);
    void EmitLeftBehind(std::size_t from, std::size_t to, std::vector<FoundFrame> &out);
    std::size_t NextSilence(std::size_t from, std::size_t to) const;
    bool SureSilence(std::size_t at, MonitorMicros margin) const;
    std::optional<std::size_t> LengthAcross(std::size_t from, std::size_t to) const;
    FoundKind PieceKind(std::size_t from, std::size_t to) const;
    bool HeadMayGrow() const;
    MonitorMicros EdgeUncertainty(const HeldByte &byte) const;

    FinderSettings settings_;
    std::vector<HeldByte> held_;
    std::size_t skipped_ = 0; // leading held bytes known to start no frame
    std::uint32_t reads_ = 0;
    std::optional<MonitorMicros> lastEnd_;  // the newest read's time
    std::optional<MonitorMicros> lastLaid_; // the newest byte's end as laid
    MonitorMicros delaySeen_{0}; // the longest a read was seen to come after its last byte
    std::optional<MonitorMicros> lastFrameEnd_;         // the end of the last record given out
    std::optional<std::uint32_t> lastFrameRead_;        // the read its last byte came in
    std::optional<MonitorMicros> lastFrameEarliestEnd_; // the earliest its last byte can have ended
};
