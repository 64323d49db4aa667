#pragma once
// What a benchmark reads about processes: CPU time and peak resident memory. Figures of other
// processes come from /proc, summed over all their threads.

#include <sys/types.h>

// CPU time (user + system) this process has used, in seconds.
double OwnCpuSeconds();
// CPU time a process has used so far, in seconds, with nanosecond resolution; -1 when it is gone.
double ProcessCpuSeconds(pid_t pid);
// Peak resident set size of a process (VmHWM) in MiB; -1 when it is gone.
double PeakRssMiB(pid_t pid);
// Seconds on CLOCK_MONOTONIC, the clock the tester's start-up report uses too.
double MonotonicSeconds();
