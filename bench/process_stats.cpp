/*
 * Reads the calling process's CPU time from getrusage and another process's figures from its /proc
 * entries. Nothing is kept between calls, so the CPU used over a span is the difference of two
 * readings.
 */
#include "process_stats.h"

#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/resource.h>

namespace {

double Seconds(const timeval &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The first field of schedstat is the time the thread has run, in nanoseconds; /proc/PID/stat
// counts only in clock ticks of 10 ms, too coarse for a process that is idle on purpose.
double ThreadRunSeconds(const std::string &schedstat) {
    std::FILE *file = std::fopen(schedstat.c_str(), "r");
    if (!file)
        return 0;
    unsigned long long ns = 0;
    const int fields = std::fscanf(file, "%llu", &ns);
    std::fclose(file);
    return fields == 1 ? static_cast<double>(ns) / 1e9 : 0;
}

} // namespace

double OwnCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double ProcessCpuSeconds(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (!dir)
        return -1;
    // Sums the threads listed now. One that ends before its schedstat is opened adds 0, and the
    // time of threads already gone is not in the sum, so a later total can be smaller.
    double total = 0;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            total += ThreadRunSeconds(tasks + "/" + entry->d_name + "/schedstat");
    }
    closedir(dir);
    return total;
}

double PeakRssMiB(pid_t pid) {
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    std::FILE *file = std::fopen(status.c_str(), "r");
    if (!file)
        return -1;
    char line[256];
    // Stays negative when no VmHWM line is found, so that case gives -1 just as a status file that
    // cannot be opened does.
    double kib = -1;
    while (std::fgets(line, sizeof line, file)) {
        if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1)
            break;
    }
    std::fclose(file);
    return kib < 0 ? -1 : kib / 1024.0;
}

double MonotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
