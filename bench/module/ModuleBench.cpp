// The shim's update pass against its floor. Each pass of a burning arc copies the machine's new
// status, updates identity, settings, error class and flags, and lets the cloud weld-data
// stream publish one "weld_trace_data" through the bus broker; the state machine stands still.
// The floor is what such a pass cannot avoid: one Publish of the same WeldTraceData record on a
// client of the same broker. Prints µs per pass and per publish (best of 3 rounds) and the ratio.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "FakeMachine.h"
#include "KelvaneLib/EventClient.h"
#include "KelvaneLib/EventServer.h"
#include "KelvaneLib/EventTypes.h"
#include "KelvaneLib/SystemPaths.h"
#include "KelvaneModule/Tarrowind/CModuleShim.h"
#include "ShortRun.h"

namespace {

using Clock = std::chrono::steady_clock;
using KelvaneApi::KelvaneMachine;
using KelvaneApi::KelvaneMachineStatus;

constexpr int kPasses = 20000;
constexpr int kRounds = 3;

// A connected, idle machine with every item delivered once.
void makeValid(KelvaneTest::FakeMachine& machine) {
    machine.connected = true;
    machine.activeVirtualSlot = KelvaneApi::eSlotAdvancedLeft1;
    KelvaneMachineStatus& status = machine.status;
    status.mFlagArray[KelvaneMachineStatus::eFlagValid] = true;
    status.mCountArray[KelvaneMachineStatus::eCountOperatingState] = 1;
    status.mCountArray[KelvaneMachineStatus::eCountWireFeederLevel] = 3;
    status.mNumberArray[KelvaneMachineStatus::eNumberActualWeldVoltage] = 24;
    status.mNumberArray[KelvaneMachineStatus::eNumberActualWeldCurrent] = 200;
    status.mNumberArray[KelvaneMachineStatus::eNumberActualWireSpeed] = 300;
    for (auto item : {KelvaneMachine::eItemStatus, KelvaneMachine::eItemInfo, KelvaneMachine::eItemLife,
                      KelvaneMachine::eItemPartList}) {
        machine.Deliver(item);
    }
}

double perOperationUs(Clock::duration total, int count) {
    return std::chrono::duration<double, std::micro>(total).count() / count;
}

}  // namespace

int main(int argc, char** argv) {
    // --short: one round of 500 passes.
    const bool brief = Kelvane::bench::takeShortFlag(argc, argv);
    const int passes = brief ? 500 : kPasses;
    char base[] = "/tmp/bench-module-XXXXXX";
    if (mkdtemp(base) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = base;
    const std::string busPath = dir + "/bus.unix";
    Kelvane::setSystemRoot(dir);
    Kelvane::makeDirectories(dir + "/Kelvane");

    Kelvane::EventServer server;
    if (server.Start(busPath) != 0) {
        std::fprintf(stderr, "the broker did not start on %s\n", busPath.c_str());
        return 1;
    }
    Kelvane::EventClient busClient("module");
    Kelvane::EventClient floorClient("floor");
    if (busClient.Connect(busPath) != 0 || floorClient.Connect(busPath) != 0) {
        std::fprintf(stderr, "no connection to the broker\n");
        return 1;
    }
    KelvaneApi::EventClientPublisher publisher(busClient);

    auto owned = std::make_unique<KelvaneTest::FakeMachine>();
    KelvaneTest::FakeMachine& machine = *owned;
    KelvaneApi::CModuleShim shim(std::move(owned));
    if (!shim.Initialize(false, &publisher, false, busPath)) {
        std::fprintf(stderr, "the cloud stream did not connect\n");
        return 1;
    }
    makeValid(machine);
    auto pass = [&] {
        shim.UpdateApi();
        shim.Update(false);
        shim.UpdateLastItemChangeCounters();
    };
    pass();
    machine.status.mFlagArray[KelvaneMachineStatus::eFlagWeldingArc] = true;

    Kelvane::WeldTraceData trace;
    Kelvane::WeldTraceDataPoint sample;
    sample.set_volts(24);
    sample.set_amps(200);
    sample.set_wfs(300);
    sample.set_heat(4800);
    trace.set_data(sample);

    double passUs = 1e30;
    double publishUs = 1e30;
    for (int round = 0; round < (brief ? 1 : kRounds); ++round) {
        // The weld's start is sent in the first pass; the timed passes each carry one sample.
        machine.Deliver(KelvaneMachine::eItemStatus);
        pass();
        Clock::time_point start = Clock::now();
        for (int i = 0; i < passes; ++i) {
            machine.Deliver(KelvaneMachine::eItemStatus);
            pass();
        }
        passUs = std::min(passUs, perOperationUs(Clock::now() - start, passes));

        start = Clock::now();
        for (int i = 0; i < passes; ++i) {
            trace.set_sequence(i + 1);
            trace.set_timestamp(Kelvane::DateTime::Now(0));
            floorClient.Publish("weld_trace_data", trace);
        }
        publishUs = std::min(publishUs, perOperationUs(Clock::now() - start, passes));
    }
    if (!shim.IsWelding()) {
        std::fprintf(stderr, "the machine stopped welding during the run\n");
        return 1;
    }

    std::printf("update pass with a trace sample: %.2f us\n", passUs);
    std::printf("floor, one Publish of the WeldTraceData: %.2f us\n", publishUs);
    std::printf("ratio pass/floor: %.2f\n", passUs / publishUs);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
