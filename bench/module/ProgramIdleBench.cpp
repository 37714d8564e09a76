// KelvaneModule's main loop idle against the simulated machine (in-process, on its own thread),
// beside its floor: the machine library's pass alone (CModuleShim::UpdateApi) on the same link.
// The loop never sleeps of its own; the library's idle pause paces both. Then the same loop while
// node 0 stays silent to the module's data-access requests (an older or busy power source that
// runs the network but leaves its table requests unanswered), beside the answering case. Prints
// the CPU seconds the main thread spends per second of each, and the ratios.
//
//   bench_module_program [--short] [seconds per run]     (default 10; --short: 0.3, and as long to settle)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Hardware/ENetLinkSetting.h"
#include "KelvaneLib/EventClient.h"
#include "KelvaneLib/EventServer.h"
#include "KelvaneLib/EventTypes.h"
#include "KelvaneLib/SystemPaths.h"
#include "KelvaneModule/CKelvaneModule.h"
#include "KelvaneModule/ModuleProgram.h"
#include "KelvaneModule/Tarrowind/TarrowindMachinePort.h"
#include "MachineSimulatorUdp.h"
#include "PowerSourceScript.h"
#include "ShortRun.h"
#include "ThreadCpu.h"

namespace {

using Clock = std::chrono::steady_clock;

using Kelvane::bench::cpuPerSecond;

}  // namespace

int main(int argc, char** argv) {
    const bool brief = Kelvane::bench::takeShortFlag(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : brief ? 0.3 : 10.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_module_program [seconds per run]\n");
        return 2;
    }
    char base[] = "/tmp/bench-module-program-XXXXXX";
    if (mkdtemp(base) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = base;
    const std::string busPath = dir + "/bus.unix";
    Kelvane::setSystemRoot(dir);
    Kelvane::makeDirectories(dir + "/Kelvane");

    using namespace Kelvane::test;
    MachineSimulatorUdp::Options options;
    options.bind.port = 0;
    options.simulator.master.enabled = true;
    options.simulator.master.idCount = 3;
    MachineSimulatorUdp simulator(options);
    auto script = std::make_shared<PowerSourceScript>();
    simulator.withSimulator([&](MachineSimulator& core) { usePowerSourceScript(core.powerSource(), script); });
    if (!simulator.start()) {
        return 1;
    }
    const std::string link =
        "bind=127.0.0.1:0;peer=127.0.0.2:" + std::to_string(simulator.endpoint().port) + ";mac=02:00:00:00:00:0D";
    ENET_LINK_SETTING_T setting{};
    if (!ParseENetLinkSetting(link.c_str(), &setting)) {
        return 1;
    }
    SetENetLinkSetting(&setting);

    Kelvane::EventServer server;
    if (server.Start(busPath) != 0) {
        std::fprintf(stderr, "the broker did not start on %s\n", busPath.c_str());
        return 1;
    }
    Kelvane::EventClient client("KelvaneModule");
    Kelvane::EventClient hal("HAL");
    if (client.Connect(busPath) != 0 || hal.Connect(busPath) != 0) {
        std::fprintf(stderr, "no connection to the broker\n");
        return 1;
    }
    hal.Subscribe(
        "req_hal_info",
        [&hal](void*, Kelvane::KelvaneDataTypeBase*, int, void*) { hal.Publish("hal_info", Kelvane::HALInfo()); },
        Kelvane::RequestType());

    KelvaneApi::CKelvaneModule module(std::make_unique<KelvaneApi::TarrowindMachinePort>());
    KelvaneApi::ModuleProgram program(client, module);
    program.ActivateSubscriptions();
    program.SetProductMode(false);
    program.InitializeMachine(busPath);
    KelvaneApi::CModuleShim& shim = module.mModuleShim;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!shim.IsPowerSourceConnected() && Clock::now() < deadline) {
        program.Pass();
    }
    if (!shim.IsPowerSourceConnected()) {
        std::fprintf(stderr, "bench_module_program: the machine did not connect\n");
        return 1;
    }
    // The first reads after the connection settle before the idle measurement.
    const auto settle = Clock::now() + std::chrono::milliseconds(brief ? 300 : 3000);
    while (Clock::now() < settle) {
        program.Pass();
    }

    const double loop = cpuPerSecond(seconds, [&] { program.Pass(); });
    const double floor = cpuPerSecond(seconds, [&] { shim.UpdateApi(); });
    if (!shim.IsPowerSourceConnected()) {
        std::fprintf(stderr, "bench_module_program: the machine went away during the run\n");
        return 1;
    }


    // Node 0 stops answering: every request now runs through its resends to the time-out, and
    // the host starts over. The first request left unanswered is under way before the run.
    simulator.withSimulator([](MachineSimulator& core) { core.powerSource().silent = true; });
    const auto silence = Clock::now() + std::chrono::milliseconds(brief ? 300 : 1000);
    while (Clock::now() < silence) {
        program.Pass();
    }
    const double silent = cpuPerSecond(seconds, [&] { program.Pass(); });

    std::printf("connected idle machine, %.0f s per run:\n", seconds);
    std::printf("main loop pass: %.4f CPU s per s\n", loop);
    std::printf("floor, UpdateApi alone: %.4f CPU s per s\n", floor);
    std::printf("ratio loop/floor: %.2f\n", floor > 0 ? loop / floor : 0.0);
    std::printf("node 0 silent to data-access requests, %.0f s per run:\n", seconds);
    std::printf("main loop pass: %.4f CPU s per s\n", silent);
    std::printf("ratio silent/answering: %.2f\n", loop > 0 ? silent / loop : 0.0);
    client.Disconnect();
    hal.Disconnect();
    server.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
