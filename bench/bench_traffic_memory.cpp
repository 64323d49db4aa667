// bench_traffic_memory: what the recorder's store costs in memory. The process's resident set
// (VmRSS) is read before the store takes any record, once it holds 100,000 (full), and after
// another 100,000 have pushed the first ones out (the steady state of a long session).

#include "bench_table.h"
#include "traffic_load.h"
#include "traffic_store.h"

#include <QCoreApplication>
#include <fstream>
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
    return 0;
}
