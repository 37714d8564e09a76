#pragma once

// The CPU time (user and system) the calling thread uses: the figure the idle benchmarks set
// beside their floors, per second of a run.

#include <sys/resource.h>

#include <chrono>

namespace Kelvane::bench {

inline double threadCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds per second of the calling thread while `pass` runs, over and over, for `seconds`.
template <typename Pass>
double cpuPerSecond(double seconds, Pass pass) {
    using Clock = std::chrono::steady_clock;
    const double cpu0 = threadCpuSeconds();
    const auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        pass();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return (threadCpuSeconds() - cpu0) / elapsed;
}

}  // namespace Kelvane::bench
