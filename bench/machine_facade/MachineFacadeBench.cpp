// A connected, idle machine at KelvaneModule's pacing (idle pause 1000 us, busy pause 100 us,
// Update(true) plus up to 24 Update(false) while host actions are queued): Update calls and CPU
// time of the calling thread per second, and heap allocations per idle pass. Beside it, the
// floor: the same 1000 us pause and one poll of an idle UDP socket per pass.
//
//   bench_machine_facade [--short] [seconds per run]     (default 5; --short: 0.5, and as long to settle)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "Hardware/ENetLinkSetting.h"
#include "KelvaneMachineTarrowindDas.h"
#include "MachineSimulatorUdp.h"
#include "PowerSourceScript.h"
#include "ShortRun.h"
#include "ThreadCpu.h"

namespace {

using Clock = std::chrono::steady_clock;

// Allocations made by the measuring thread while counting is on.
thread_local bool tCounting = false;
// Reset at the start of each measure run, so the count covers that run alone.
std::atomic<long> gAllocations{0};

using Kelvane::bench::threadCpuSeconds;

// Both rates are divided by the time that really elapsed, not by the requested seconds.
struct Figures {
    double callsPerSecond;
    double cpuUsPerSecond;
    double allocationsPerPass;
};

// Repeats pass until the time is up. Pass returns how many Update calls it made, so calls and
// passes are counted apart: 10 passes of 3 calls give 30 calls, but allocations are still divided
// by 10.
template <typename Pass>
Figures measure(double seconds, Pass pass) {
    long calls = 0;
    long passes = 0;
    gAllocations = 0;
    const double cpu0 = threadCpuSeconds();
    const auto start = Clock::now();
    // Switched on just before the loop and off right after it, so only what the passes allocate on
    // this thread is counted.
    tCounting = true;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        calls += pass();
        passes++;
    }
    tCounting = false;
    // Read again because the clock is checked only between passes, so the last one may run past
    // the limit.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // CPU seconds become microseconds per second of wall time: 0.05 s of CPU over 5 s gives 10000.
    return {calls / elapsed, (threadCpuSeconds() - cpu0) * 1e6 / elapsed,
            passes > 0 ? static_cast<double>(gAllocations.load()) / passes : 0.0};
}

}  // namespace

// Replaces the global operator new for the whole program. The flag is thread-local, so allocations
// on other threads pass through uncounted.
void* operator new(std::size_t size) {
    if (tCounting) gAllocations++;
    // malloc(0) may return null, which would wrongly end in bad_alloc, so zero bytes are requested
    // as one.
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so it must go back through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    const bool brief = Kelvane::bench::takeShortFlag(argc, argv);
    // An explicit duration wins over the short default. Text that is no number becomes 0 in atof
    // and ends in the usage message.
    const double seconds = argc > 1 ? std::atof(argv[1]) : brief ? 0.5 : 5.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_machine_facade [seconds per run]\n");
        return 2;
    }
    using namespace Kelvane::test;
    MachineSimulatorUdp::Options options;
    // Port 0 lets the system pick a free port; the link text below takes the real one from
    // endpoint() once the simulator has started.
    options.bind.port = 0;
    options.simulator.master.enabled = true;
    options.simulator.master.idCount = 3;
    MachineSimulatorUdp simulator(options);
    auto script = std::make_shared<PowerSourceScript>();
    simulator.withSimulator(
        [&](MachineSimulator& core) { usePowerSourceScript(core.powerSource(), script); });
    if (!simulator.start()) return 1;
    const std::string link = "bind=127.0.0.1:0;peer=127.0.0.2:" + std::to_string(simulator.endpoint().port) +
                             ";mac=02:00:00:00:00:0C";
    ENET_LINK_SETTING_T setting{};
    if (!ParseENetLinkSetting(link.c_str(), &setting)) return 1;
    SetENetLinkSetting(&setting);

    using KelvaneApi::KelvaneMachineCommon;
    KelvaneApi::KelvaneMachineTarrowindDas machine(KelvaneMachineCommon::eSystemMonitorVirn, true, 1);
    machine.SetStatusInterval(100000);
    machine.mActiveSleep1us = 100;
    machine.mIdleSleep1us = 1000;
    // One pass makes 1 to 25 Update calls. With nothing being processed the loop ends at once and
    // returns 1; if IsProcessing holds for three checks, it returns 4.
    auto pass = [&] {
        long calls = 1;
        machine.Update(true);
        for (int i = 0; i < 24 && machine.IsProcessing(false); ++i, ++calls) machine.Update(false);
        return calls;
    };
    KelvaneApi::KelvaneMachineStatus status;
    // Bounds the wait for a first status, so a failed connection ends in the error below instead
    // of hanging.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!machine.GetStatus(status) && Clock::now() < deadline) pass();
    if (!machine.IsConnected()) {
        std::fprintf(stderr, "bench_machine_facade: the machine did not connect\n");
        return 1;
    }
    machine.SetConnectionSettingValue(KelvaneMachineCommon::eConnectHighPriorityStatus, 0);
    machine.SetConnectionSettingValue(KelvaneMachineCommon::eConnectDelayRefreshWhileActive, 1);
    machine.SetConnectionSettingValue(KelvaneMachineCommon::eConnectReceiveWaitTime1us, 0);
    // The first reads of the connection settle before the idle measurement.
    const auto settle = Clock::now() + std::chrono::milliseconds(brief ? 500 : 3000);
    while (Clock::now() < settle) pass();

    const Figures facade = measure(seconds, pass);

    // Bound to a system-chosen loopback port, as sin_port stays 0.
    const int idle = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(idle, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // Each floor pass returns 1, so its calls per second are also its passes per second, at most
    // about 1000 with the 1 ms pause.
    const Figures floor = measure(seconds, [&] {
        pollfd p{idle, POLLIN, 0};
        ::poll(&p, 1, 0);
        // 0 s and 1000000 ns, equal to the 1000 us in mIdleSleep1us; change both together.
        struct timespec pause {
            0, 1000 * 1000
        };
        nanosleep(&pause, nullptr);
        return 1L;
    });
    ::close(idle);

    std::printf("connected idle machine, %.0f s per run:\n", seconds);
    std::printf("                      %12s %12s %12s\n", "facade", "floor", "ratio");
    std::printf("  Update calls /s     %12.0f %12.0f %12.2f\n", facade.callsPerSecond, floor.callsPerSecond,
                floor.callsPerSecond > 0 ? facade.callsPerSecond / floor.callsPerSecond : 0.0);
    std::printf("  CPU us /s           %12.0f %12.0f %12.2f\n", facade.cpuUsPerSecond, floor.cpuUsPerSecond,
                floor.cpuUsPerSecond > 0 ? facade.cpuUsPerSecond / floor.cpuUsPerSecond : 0.0);
    // No ratio here, since the floor pass allocates nothing on the heap and would be a zero
    // divisor.
    std::printf("  allocations /pass   %12.2f %12.2f\n", facade.allocationsPerPass, floor.allocationsPerPass);
    return 0;
}
