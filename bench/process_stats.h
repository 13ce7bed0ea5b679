// What the benchmark reads about a running process: CPU time, memory and wakeups.
#pragma once

#include <map>
#include <sys/types.h>

namespace bench {

// What /proc tells about a running process at one moment.
struct ProcessSample {
    long long cpuTicks = 0;              // utime + stime of all its threads, in clock ticks
    long long rssKiB = 0;                // VmRSS
    std::map<pid_t, long long> switches; // voluntary + involuntary, per thread
};

// Throws std::runtime_error when the process is gone.
ProcessSample sampleProcess(pid_t pid);

// Times the process's threads were woken between two samples: each thread's context switches
// over the interval, counting a thread born in it from zero. Threads that ended in it are lost.
long long wakeupsBetween(const ProcessSample &before, const ProcessSample &after);

} // namespace bench
