// bench_traffic_memory: what the recorder's store costs in memory. The process's resident set
// (VmRSS) is read before the store takes any record, once it holds 100,000 (full), and after
// another 100,000 have pushed the first ones out (the steady state of a long session).
// Then a steady repeated read: 100,000 accepted repeats, on the heap in use (mallinfo2), as the
// first store's freed memory stays in the process and would hide growth from the resident set.
// Last the dearest mix: 100,000 failures that share no bytes and no detail text (bad-CRC
// replies, every one different), on the heap in use as well.

#include "bench_table.h"
#include "modbus/traffic/traffic_store.h"
#include "traffic_load.h"

#include <QCoreApplication>
#include <fstream>
#include <malloc.h>
#include <string>

namespace {

// Current resident set size of this process in bytes, from /proc/self/status.
double ResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) * 1024.0;
    return -1;
}

void Fill(TrafficStore &store, TrafficLoad &load, int count) {
    for (int i = 0; i < count; ++i)
        store.Append(load.Next());
}

double HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

// An accepted read of one register, its reply and timing varying as a device's would. The reply
// changes now and then; an unchanged one is shared with the record before, as the recorder does.
TrafficRecord RepeatNumber(const TrafficRecord &first, int n, QByteArray &reply) {
    TrafficRecord record = first;
    record.wallClockMs = 1'765'800'000'000 + n;
    record.monotonicUs = 1000LL * n;
    record.firstReplyByte = TrafficMicros(900 + n % 97);
    record.lastReplyByte = TrafficMicros(1500 + n % 97);
    record.longestGap = TrafficMicros(20);
    record.replyTime = TrafficMicros(n % 97);
    record.replyTimeSource = ReplyTimeSource::Computed;
    const auto value = static_cast<char>(n / 100);
    if (reply.size() != 7 || reply.at(4) != value)
        reply = QByteArray::fromHex("01030200") + value + QByteArray::fromHex("1234");
    record.received = reply;
    return record;
}

// A store of 100,000 accepted repeats of one read.
void RepeatedReads() {
    TrafficLoad load;
    TrafficRecord first = load.Next();
    first.cause = TrafficCause::Ok;
    const double before = HeapInUse();
    {
        TrafficStore store;
        QByteArray reply;
        for (int n = 0; n < static_cast<int>(TrafficStore::DefaultCapacity); ++n)
            store.Append(RepeatNumber(first, n, reply));
        const double held = HeapInUse();
        PrintRow("heap growth, 100,000 accepted repeats of one read", (held - before) / 1e6, 1,
                 "MB", Goal::AtMost(30));
        if (!store.At(store.EndSequence() - 1).replyTime)
            PrintFailure("memory of 100,000 repeats", "their records came back empty");
    }
}

// 100,000 records that have nothing to share but the command and the notes.
void DistinctFailures() {
    TrafficLoad load;
    const double before = HeapInUse();
    {
        TrafficStore store;
        for (int n = 0; n < static_cast<int>(TrafficStore::DefaultCapacity); ++n)
            store.Append(load.NextBadCrc());
        const double held = HeapInUse();
        PrintRow("heap growth, 100,000 distinct bad-CRC replies held", (held - before) / 1e6, 1,
                 "MB", Goal::AtMost(30));
        if (store.At(store.EndSequence() - 1).detail.isEmpty())
            PrintFailure("memory of 100,000 bad-CRC replies", "their details came back empty");
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (!(argc > 1 && std::string(argv[1]) == "--no-header"))
        PrintTableHeader();
    PrintSection("the traffic recorder's store, 9 in 10 records accepted");
    TrafficLoad load;
    TrafficStore store;
    Fill(store, load, 1000); // warm-up: allocator and Qt's first allocations
    store.Clear();
    const double before = ResidentBytes();
    Fill(store, load, static_cast<int>(TrafficStore::DefaultCapacity));
    const double full = ResidentBytes();
    Fill(store, load, static_cast<int>(TrafficStore::DefaultCapacity));
    const double steady = ResidentBytes();
    if (before < 0 || full < 0) {
        PrintFailure("memory of 100,000 records", "no VmRSS in /proc/self/status");
        return 1;
    }
    PrintRow("memory growth, 100,000 records held", (full - before) / 1e6, 1, "MB",
             Goal::AtMost(30));
    PrintRow("memory growth after 100,000 more (oldest dropped)", (steady - before) / 1e6, 1, "MB",
             Goal::AtMost(30));
    PrintRow("bytes per record held", (full - before) / double(store.Size()), 0, "B");
    RepeatedReads();
    DistinctFailures();
    return 0;
}
