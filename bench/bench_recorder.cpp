// bench_recorder: the traffic recorder's own cost per accepted read, in this process alone, with
// no line and no other process: the calls a read makes to it, around a scripted port, into a
// store filled beforehand (a full store drops its oldest record for each new one).
//
// Over a pty the recorder costs several times what it costs here in a tight loop: between two
// reads the kernel, the slave and the kernel's worker that hands the bytes over run on the same
// core and leave little of the recorder's code and data in the caches. The figures with the
// caches emptied before each read show how much that is.

#include "bench_table.h"
#include "process_stats.h"

#include "fake_link_host.h"
#include "scripted_com_port.h"

#include "link/link_timers.h"
#include "link/port_control.h"
#include "modbus/attempt_recorder.h"
#include "modbus/traffic/traffic_store.h"
#include "settings/comm_settings.h"

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <string>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define BENCH_HAS_TSC 1
#endif

namespace {

// The time-stamp counter; 0 where there is none (the timed figures are then left out).
std::uint64_t Ticks() {
#ifdef BENCH_HAS_TSC
    return __rdtsc();
#else
    return 0;
#endif
}

constexpr std::array<std::uint8_t, 8> Request{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
constexpr std::array<std::uint8_t, 7> Reply{0x01, 0x03, 0x02, 0x12, 0x34, 0xB5, 0x33};

void Receive(ReceiveBuffer &buffer, std::span<const std::uint8_t> reply) {
    buffer.Clear();
    for (std::size_t k = 0; k < reply.size(); ++k)
        buffer.bytes[k + 1] = reply[k];
    buffer.count = static_cast<std::int32_t>(reply.size());
    buffer.dataArrived = true;
}

// What the slave answers to each read.
enum class Answer {
    Accepted, // the same good reply every time
    BadCrc,   // a whole reply with a bad CRC, its value and CRC different every time
};

// A recorder and its store, with the calls of one read of register 0 from slave 1.
class RecordedReads {
public:
    explicit RecordedReads(std::size_t capacity, Answer answer = Answer::Accepted)
        : store_(capacity), recorder_(store_, link_), answer_(answer) {
        port_.SetOpen(true);
        expected_.slaveAddress = 1;
        expected_.replyFunction = 0x03;
        expected_.field = {2, 0};
        expected_.fieldLength = 1;
        expected_.length = Reply.size();
        for (std::size_t i = 0; i < capacity + 1000; ++i)
            One();
    }

    // The recorder's calls of one read, in order; the line's own work between them (clearing
    // and filling the reception buffer) is left out of their times.
    static constexpr std::size_t Calls = 6;
    static constexpr std::array<const char *, Calls> CallNames{
        "BeginTransaction", "BeginAttempt", "Handed", "Arrived", "Judged", "EndTransaction"};

    // With stamps, the time-stamp counter before the first call and after each.
    void One(std::array<std::uint64_t, Calls + 1> *stamps = nullptr) {
        std::size_t call = 0;
        std::uint64_t lineWork = 0;
        const auto stamp = [&] {
            if (stamps)
                (*stamps)[call++] = Ticks() - lineWork;
        };
        const auto lineDoes = [&](auto work) {
            const std::uint64_t from = stamps ? Ticks() : 0;
            work();
            lineWork += stamps ? Ticks() - from : 0;
        };
        stamp();
        recorder_.BeginTransaction(info_);
        stamp();
        recorder_.BeginAttempt(Request, settings_.ResponseDelay, false);
        stamp();
        lineDoes([this] { link_.Buffer().Clear(); });
        recorder_.Handed(Request);
        stamp();
        lineDoes([this] { Receive(link_.Buffer(), NextReply()); });
        recorder_.Arrived(static_cast<std::uint32_t>(Reply.size()));
        stamp();
        recorder_.Judged(expected_, Judgement{answer_ == Answer::Accepted ? Verdict::Accepted
                                                                          : Verdict::BadCrc});
        stamp();
        recorder_.EndTransaction();
        stamp();
    }

private:
    std::span<const std::uint8_t> NextReply() {
        if (answer_ == Answer::Accepted)
            return Reply;
        ++sent_;
        badReply_ = {0x01,
                     0x03,
                     0x02,
                     static_cast<std::uint8_t>(sent_ >> 8),
                     static_cast<std::uint8_t>(sent_),
                     static_cast<std::uint8_t>(sent_ * 7),
                     static_cast<std::uint8_t>(sent_ * 13)};
        return badReply_;
    }

    ScriptedComPort port_;
    FakeLinkHost host_;
    LinkTimers timers_;
    TCommSettings settings_ = DefaultCommSettings();
    PortLink link_{port_, timers_.Waits(), host_, settings_};
    TrafficStore store_;
    AttemptRecorder recorder_;
    Answer answer_;
    std::uint32_t sent_ = 0;
    std::array<std::uint8_t, Reply.size()> badReply_{};
    TransactionInfo info_{QStringLiteral("read"), 1, 0x03, 0};
    ReplyExpectation expected_;
};

// This process's CPU per read over count reads back to back: code and data warm.
double LoopNanosecondsPerRead(std::size_t capacity, int count, Answer answer = Answer::Accepted) {
    RecordedReads reads(capacity, answer);
    const double start = OwnCpuSeconds();
    for (int i = 0; i < count; ++i)
        reads.One();
    return 1e9 * (OwnCpuSeconds() - start) / count;
}

#ifdef BENCH_HAS_TSC
// Writes a buffer larger than one core's caches.
void EmptyCaches() {
    static std::vector<std::uint64_t> lines((8 << 20) / sizeof(std::uint64_t));
    for (std::size_t k = 0; k < lines.size(); k += 8)
        lines[k] += 1;
}

double TicksPerNanosecond() {
    using Clock = std::chrono::steady_clock;
    const auto from = Clock::now();
    const std::uint64_t ticks = Ticks();
    while (Clock::now() - from < std::chrono::milliseconds(200)) {
    }
    const auto elapsed = std::chrono::duration<double, std::nano>(Clock::now() - from);
    return double(Ticks() - ticks) / elapsed.count();
}

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

// The median time of one read, each timed alone, and of each of the recorder's calls in it, in
// nanoseconds, with the caches emptied before each read or not.
std::vector<double> MedianNanosecondsPerRead(bool emptied, int count) {
    RecordedReads reads(TrafficStore::DefaultCapacity);
    std::vector<std::vector<double>> ticks(RecordedReads::Calls + 1);
    for (int i = 0; i < count; ++i) {
        if (emptied)
            EmptyCaches();
        std::array<std::uint64_t, RecordedReads::Calls + 1> stamps{};
        reads.One(&stamps);
        ticks[0].push_back(double(stamps.back() - stamps.front()));
        for (std::size_t k = 0; k < RecordedReads::Calls; ++k)
            ticks[k + 1].push_back(double(stamps[k + 1] - stamps[k]));
    }
    static const double perNanosecond = TicksPerNanosecond();
    std::vector<double> medians;
    for (const auto &values : ticks)
        medians.push_back(Median(values) / perNanosecond);
    return medians;
}
#endif

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (!(argc > 1 && std::string(argv[1]) == "--no-header"))
        PrintTableHeader();
    PrintSection("the traffic recorder alone: its calls for one accepted read, no line");
    // A line carries at most some 1,000 reads a second: 5 us each is half a percent of a core.
    PrintRow("recorder CPU per attempt, warm, accepted, store of 100,000 full",
             LoopNanosecondsPerRead(TrafficStore::DefaultCapacity, 400'000) / 1e3, 3, "us",
             Goal::AtMost(5));
    PrintRow("recorder CPU per attempt, warm, bad CRC, store of 100,000 full",
             LoopNanosecondsPerRead(TrafficStore::DefaultCapacity, 200'000, Answer::BadCrc) / 1e3,
             3, "us", Goal::AtMost(5));
    PrintRow("recorder CPU per read, loop, store of 2,048 full",
             LoopNanosecondsPerRead(2048, 400'000) / 1e3, 3, "us");
#ifdef BENCH_HAS_TSC
    PrintRow("recorder time per read, median, caches warm",
             MedianNanosecondsPerRead(false, 5000).front() / 1e3, 3, "us");
    const std::vector<double> cold = MedianNanosecondsPerRead(true, 3000);
    PrintRow("recorder time per read, median, caches emptied before", cold.front() / 1e3, 3, "us");
    for (std::size_t k = 0; k < RecordedReads::Calls; ++k)
        PrintRow(std::string("  of which ") + RecordedReads::CallNames[k], cold[k + 1] / 1e3, 3,
                 "us");
#endif
    return 0;
}
