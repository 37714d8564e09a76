// The SPI receive thread's CPU per second against the simulated carrier, beside its floor: a
// thread that does nothing but wait on an idle descriptor with a 10 ms time-out, which is what an
// idle receiver that waits for the line at most 10 ms at a time cannot go below.
//
//   bench_spi_receiver [--short] [seconds per run]     (default 5; --short: 0.3)
//
// Two roads to the carrier: in-process (each line look is a call, as a GPIO read is on the
// device) and over the carrier's Unix socket (as in the local run, where each look is a round
// trip). On each: idle (line clear), 10 blocks a second of 4226 bytes (a 10 kHz weld), and the
// same blocks all queued at once (the carrier at full speed), which must all arrive intact.
// Lateness is the longest time from a block queued at the carrier to its slot being available.

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CarrierSpi.h"
#include "CarrierSpiServer.h"
#include "KelvaneErrorLog.h"
#include "RawDataSource.h"
#include "ShortRun.h"
#include "SocketSpiGpioPort.h"
#include "SystemPaths.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using Kelvane::test::CarrierSpi;
using Kelvane::test::CarrierSpiServer;

constexpr size_t kBlockSize = 4226;

// CPU seconds used so far by this process's thread of the given name; -1 when none has it.
double threadCpuSeconds(const std::string& name) {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1;
    }
    double seconds = -1;
    while (dirent* entry = ::readdir(tasks)) {
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        std::getline(std::ifstream(dir + "/comm"), comm);
        if (comm != name) {
            continue;
        }
        // Nanoseconds on the CPU, the first field.
        unsigned long long ns = 0;
        std::ifstream(dir + "/schedstat") >> ns;
        seconds = static_cast<double>(ns) / 1e9;
        break;
    }
    ::closedir(tasks);
    return seconds;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The floor: one wait of 10 ms on a descriptor that never becomes ready, over and over.
double floorCpuPerSecond(double seconds) {
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        pthread_setname_np(pthread_self(), "SpiFloor");
        pollfd ready{fd, POLLIN, 0};
        while (!stop) {
            ::poll(&ready, 1, 10);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double cpu0 = threadCpuSeconds("SpiFloor");
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = threadCpuSeconds("SpiFloor") - cpu0;
    const double elapsed = secondsSince(start);
    stop = true;
    waiter.join();
    ::close(fd);
    return cpu / elapsed;
}

Bytes block(int number) {
    Bytes bytes(kBlockSize);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 13 + static_cast<size_t>(number) * 7);
    }
    return bytes;
}

struct Run {
    double cpuPerSecond = 0;
    int sent = 0;
    int received = 0;
    int corrupt = 0;
    double latestMs = 0;  // longest from queued to available
    double totalMs = 0;   // summed over the blocks, for the mean
};

// The receiver on `port` while the carrier gets `blocksPerSecond` blocks for `seconds` (0: idle;
// a negative rate: `seconds` x 10 blocks queued at once). The main thread takes blocks as the
// bridge's main loop does, looking every millisecond.
Run measure(CarrierSpi& carrier, SpiGpioPort& port, double seconds, int blocksPerSecond) {
    RawDataSource source(port);
    if (!source.IsInitialized()) {
        std::fprintf(stderr, "bench_spi_receiver: the receiver did not start\n");
        std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Run run;
    const int total = blocksPerSecond == 0 ? 0 : static_cast<int>(seconds * 10);
    std::vector<Clock::time_point> queued(static_cast<size_t>(total));
    const double cpu0 = threadCpuSeconds("SpiRx");
    const auto start = Clock::now();
    auto take = [&] {
        while (source.IsDataAvailable()) {
            const uint8_t* data = source.GetNextReadBuffer();
            const Bytes got(data, data + source.GetReadBufferDataLenth());
            if (run.received < total) {
                const double ms = std::chrono::duration<double, std::milli>(
                                      Clock::now() - queued[static_cast<size_t>(run.received)])
                                      .count();
                run.latestMs = std::max(run.latestMs, ms);
                run.totalMs += ms;
                if (got != block(run.received)) {
                    ++run.corrupt;
                }
            } else {
                ++run.corrupt;
            }
            ++run.received;
        }
    };
    if (blocksPerSecond < 0) {
        for (int i = 0; i < total; ++i) {
            queued[static_cast<size_t>(i)] = Clock::now();
            carrier.queueBlock(block(i));
            ++run.sent;
        }
    }
    while (secondsSince(start) < seconds || (run.received < run.sent && secondsSince(start) < seconds + 5)) {
        if (blocksPerSecond > 0 && run.sent < total &&
            secondsSince(start) >= static_cast<double>(run.sent) / blocksPerSecond) {
            queued[static_cast<size_t>(run.sent)] = Clock::now();
            carrier.queueBlock(block(run.sent));
            ++run.sent;
        }
        take();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.cpuPerSecond = (threadCpuSeconds("SpiRx") - cpu0) / secondsSince(start);
    source.Close();
    return run;
}

void print(const char* road, const char* load, const Run& run, double floor) {
    std::printf("%-10s %-22s %8.3f ms CPU/s  floor %6.3f  ratio %7.1f", road, load, run.cpuPerSecond * 1e3,
                floor * 1e3, floor > 0 ? run.cpuPerSecond / floor : 0.0);
    if (run.sent > 0) {
        std::printf("  blocks %d/%d, corrupt %d, latency mean %.1f ms, latest %.1f ms", run.received,
                    run.sent, run.corrupt, run.received > 0 ? run.totalMs / run.received : 0.0, run.latestMs);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const bool brief = Kelvane::bench::takeShortFlag(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : brief ? 0.3 : 5.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_spi_receiver [seconds per run]\n");
        return 2;
    }
    KelvaneErrorLog::gVerbosity = -1;
    char base[] = "/tmp/bench-spi-XXXXXX";
    if (::mkdtemp(base) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    // The receiver's warnings (a full ring at full speed) go to a log of the run's own.
    Kelvane::setSystemRoot(base);
    Kelvane::makeDirectories(std::string(base) + "/Kelvane/log");
    KelvaneErrorLog::initLogger("bench_spi_receiver");
    const std::string socketPath = std::string(base) + "/spi.sock";

    const double floor = floorCpuPerSecond(seconds);
    struct Load {
        const char* name;
        int blocksPerSecond;
    };
    const Load loads[] = {{"idle", 0}, {"10 blocks/s", 10}, {"full speed", -1}};
    bool allArrived = true;
    for (const Load& load : loads) {
        CarrierSpi carrier;
        const Run run = measure(carrier, carrier, seconds, load.blocksPerSecond);
        print("in-process", load.name, run, floor);
        allArrived = allArrived && run.received == run.sent && run.corrupt == 0;
    }
    for (const Load& load : loads) {
        CarrierSpi carrier;
        CarrierSpiServer server(carrier, socketPath);
        SocketSpiGpioPort port(socketPath);
        const Run run = measure(carrier, port, seconds, load.blocksPerSecond);
        print("socket", load.name, run, floor);
        allArrived = allArrived && run.received == run.sent && run.corrupt == 0;
    }
    std::printf("log: %s/Kelvane/log\n", base);
    if (!allArrived) {
        std::fprintf(stderr, "bench_spi_receiver: blocks were lost or corrupted\n");
        return 1;
    }
    return 0;
}
