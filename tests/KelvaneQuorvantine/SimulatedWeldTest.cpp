// The bridge's made-up weld in virtual time, through the real weld processing with its PC
// messages recorded.

#include "KelvaneQuorvantine/SimulatedWeld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "../support/ChildProcess.h"
#include "../support/TempDir.h"
#include "EventClient.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/Simulation/RawDataSimulation.h"
#include "WeldFlowFixture.h"

namespace weldflow::test {
namespace {

struct SimulatedWeldRig : WeldRig {
    DeviceStatus requests;
    Quorvantine::RawDataSimulation simulation{[] { return uint8_t{0}; }};
    SimulatedWeld weld{{&requests, &status, &receiver, &processing, &simulation, [this] { return clock.now(); }}};

    // Runs passes 1 ms apart until the weld is over; the milliseconds it took.
    int64_t runWeld(uint8_t seconds) {
        requests.RequestASimulatedWeld(seconds);
        weld.Run();  // takes the request
        EXPECT_FALSE(requests.WasASimulatedWeldRequested());
        const int64_t started = clock.ns;
        for (int pass = 0; pass < 100000 && weld.IsActive(); ++pass) {
            weld.Run();
            clock.advanceMs(1);
        }
        EXPECT_FALSE(weld.IsActive());
        return (clock.ns - started) / 1000000;
    }
};

TEST(SimulatedWeld, NothingHappensUntilTheWeldIsAsked) {
    SimulatedWeldRig rig;
    for (int pass = 0; pass < 300; ++pass) {
        rig.weld.Run();
        rig.clock.advanceMs(1);
    }
    EXPECT_EQ(rig.status.starts, 0);
    EXPECT_TRUE(rig.sink.sent.empty());
}

TEST(SimulatedWeld, PacketsEveryTenthOfASecondUntilTheAskedLengthThenTheEnd) {
    struct Case {
        uint8_t seconds;
        int64_t minMs, maxMs;  // from the first packet to the end packet
    };
    // 3 s: packets 1 to 29 a little over 0.1 s apart, then the end packet; 0 s: packet 1, then the end.
    for (const Case& c : {Case{3, 29 * 100, 29 * 102}, Case{0, 100, 102}}) {
        SCOPED_TRACE(static_cast<int>(c.seconds));
        SimulatedWeldRig rig;
        const int64_t took = rig.runWeld(c.seconds);
        EXPECT_GE(took, c.minMs);
        EXPECT_LE(took, c.maxMs);
        EXPECT_EQ(rig.status.starts, 1);
        EXPECT_EQ(rig.status.ends, 1);
        EXPECT_EQ(rig.sink.ofType(0x21).size(), 1u);
        EXPECT_FALSE(rig.receiver.AreWeldStartMetricsAvailable()) << "the receiver is cleared";
        EXPECT_FALSE(rig.receiver.AreWeldEndMetricsAvailable());

        // The weld report carries the made-up machine values.
        const Bytes report = rig.sink.weldReport();
        EXPECT_EQ(report[report::kProcess], 4);
        EXPECT_EQ(report[report::kAlloy], 26);
        EXPECT_EQ(report[report::kGas], 3);
    }
}

TEST(SimulatedWeld, ASecondRequestRunsASecondWeld) {
    SimulatedWeldRig rig;
    rig.runWeld(1);
    rig.runWeld(1);
    EXPECT_EQ(rig.status.starts, 2);
    EXPECT_EQ(rig.status.ends, 2);
    EXPECT_EQ(rig.sink.ofType(0x21).size(), 2u);
}

// The weld side as the program wires it: the pump and the simulated weld over one weld processing
// and one receiver, each pass running the pump's section and then the simulated weld's.
struct ProgramWeldSide : PumpRig {
    DeviceStatus requests;
    Quorvantine::RawDataSimulation simulation{[] { return uint8_t{0}; }};
    SimulatedWeld simulated{
        {&requests, &status, &receiver, &processing, &simulation, [this] { return clock.now(); }}};

    void pass() {
        pump.RunSpiSection();
        simulated.Run();
    }
    void simulatedWeld(uint8_t seconds) {
        requests.RequestASimulatedWeld(seconds);
        pass();
        for (int pass = 0; pass < 100000 && simulated.IsActive(); ++pass) {
            this->pass();
        }
        ASSERT_FALSE(simulated.IsActive());
    }
    // A carrier's weld of ten packets with its machine start and (unless it is late) end; the
    // passes then run on for a second.
    void realWeld(int process, int alloy, int wireSize, int gas, bool endComes = true) {
        packet(1);
        receiver.start(process, alloy, 1, wireSize, gas);
        receiver.trace(200, 20, 400, 30, 6.5, 7.5);
        packets({2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFFFF});
        if (endComes) {
            receiver.end(0.3);
        }
        for (int pass = 0; pass < 200; ++pass) {
            this->pass();
        }
    }
};

struct MachineValues {
    int process, alloy, wireType, wireSize, gas;
    float deposition, wire, gasFlow, heat, motor;
};

// One weld report and the advanced feature weld report that follows it. The wire speed and gas
// flow averages come from the tenths weld processing accumulated, which are checked only when
// `features` is set.
void expectReport(const Bytes& report, const Bytes& advanced, const MachineValues& want,
                  bool features = true) {
    EXPECT_EQ(report[report::kProcess], want.process);
    EXPECT_EQ(report[report::kAlloy], want.alloy);
    EXPECT_EQ(report[report::kWireType], want.wireType);
    EXPECT_EQ(report[report::kWireSize], want.wireSize);
    EXPECT_EQ(report[report::kGas], want.gas);
    EXPECT_FLOAT_EQ(QuorvantinePeer::readF32(&report[report::kDeposition]), want.deposition);
    if (features) {
        EXPECT_FLOAT_EQ(QuorvantinePeer::readF32(&report[report::kWireAvg]), want.wire);
        EXPECT_FLOAT_EQ(QuorvantinePeer::readF32(&report[report::kGasAvg]), want.gasFlow);
    }
    // Heat and motor current (each entry: id, flags, value).
    ASSERT_EQ(advanced.size(), 20u);
    EXPECT_FLOAT_EQ(QuorvantinePeer::readF32(&advanced[6]), want.heat);
    EXPECT_FLOAT_EQ(QuorvantinePeer::readF32(&advanced[14]), want.motor);
}

void expectMachineValues(const RecordingSink& sink, const MachineValues& want) {
    const auto advanced = sink.ofType(0x26);
    ASSERT_FALSE(advanced.empty());
    expectReport(sink.weldReport(), advanced.back().body, want);
}

TEST(SimulatedWeld, ItsReportCarriesTheValuesItFedWhateverThePumpHasPairedAndLeavesThePumpItsOwn) {
    const MachineValues simulated{4, 26, 0, 1, 3, 0.02f, 250, 40, 10.5f, 11};
    const MachineValues carriers{5, 12, 1, 2, 7, 0.3f, 400, 30, 6.5f, 7.5f};
    struct Case {
        const char* before;
        std::function<void(ProgramWeldSide&)> setUp;
        // After the simulated weld.
        std::function<void(ProgramWeldSide&)> after = [](ProgramWeldSide&) {};
    };
    const Case cases[] = {
        {"nothing since the pump was built", [](ProgramWeldSide&) {}},
        {"a carrier's weld paired and reported",
         [](ProgramWeldSide& side) {
             side.realWeld(9, 30, 4, 8);
             expectMachineValues(side.sink, {9, 30, 1, 4, 8, 0.3f, 400, 30, 6.5f, 7.5f});
         }},
        {"a carrier's weld paired, its machine end late",
         [](ProgramWeldSide& side) { side.realWeld(9, 30, 4, 8, false); },
         [](ProgramWeldSide& side) {
             // The end comes at last: the carrier's weld is reported with its own machine values
             // (its tenths went with the simulated weld, in the one weld processing both use).
             side.receiver.end(0.3);
             side.runFor(200);
             const auto advanced = side.sink.ofType(0x26);
             ASSERT_EQ(advanced.size(), 2u);
             expectReport(side.sink.weldReport(), advanced.back().body,
                          {9, 30, 1, 4, 8, 0.3f, 0, 0, 6.5f, 7.5f}, false);
         }},
        {"a machine weld whose raw data has not come",
         [](ProgramWeldSide& side) {
             side.receiver.start(9, 30, 1, 4, 8);
             side.receiver.trace();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        ProgramWeldSide side;
        c.setUp(side);
        side.simulatedWeld(2);
        expectMachineValues(side.sink, simulated);
        c.after(side);

        // The next carrier's weld still gets the machine weld the pump pairs it with.
        side.runFor(2000);
        side.realWeld(carriers.process, carriers.alloy, carriers.wireSize, carriers.gas);
        expectMachineValues(side.sink, carriers);
    }
}

// The receiver fed from its own thread, as the program runs it: KelvaneModule writes on the
// weld-data socket while the simulated weld runs, and the program's passes go on only once the
// receiver holds what was sent, so each case meets the simulated weld at the same point.
struct SocketWeldSide : ProgramWeldSide {
    Kelvane::test::TempDir dir;
    Kelvane::EventClient module{"KelvaneModule"};
    int sample = 0;

    SocketWeldSide() {
        EXPECT_EQ(receiver.Start(dir.file("module_weld_data.unix")), 0) << receiver.GetLastErrno();
        EXPECT_EQ(module.Connect(dir.file("module_weld_data.unix")), 0);
        EXPECT_TRUE(
            Kelvane::test::waitUntil([&] { return receiver.IsConnected(); }, std::chrono::seconds(10)));
    }
    ~SocketWeldSide() { receiver.Stop(); }

    bool stored(const std::function<bool()>& done) {
        return Kelvane::test::waitUntil(done, std::chrono::seconds(10));
    }
    void machineStart(const MachineValues& v) {
        Kelvane::WeldTriggerStart start;
        start.set_process(v.process);
        start.set_alloy(v.alloy);
        start.set_wireType(v.wireType);
        start.set_wireSize(v.wireSize);
        start.set_gas(v.gas);
        start.set_timestamp(clock.wall());
        const uint64_t seen = receiver.GetRecordCount();
        ASSERT_EQ(module.Publish("module_weld_trigger_start", start), 0);
        ASSERT_TRUE(stored([&] { return receiver.GetRecordCount() != seen; }));
    }
    // Each sample has amps of its own, by which the test sees it stored.
    void machineSamples(const MachineValues& v, int count) {
        for (int i = 0; i < count; ++i) {
            Kelvane::WeldTraceData trace;
            const double amps = 300 + ++sample;
            trace.get_data().set_amps(amps);
            trace.get_data().set_volts(20);
            trace.get_data().set_wfs(v.wire);
            trace.get_data().set_gas(v.gasFlow);
            trace.get_data().set_heat(v.heat);
            trace.get_data().set_motor(v.motor);
            trace.set_timestamp(clock.wall());
            ASSERT_EQ(module.Publish("module_weld_trace_data", trace), 0);
            ASSERT_TRUE(stored([&] { return receiver.GetTraceAmps() == amps; }));
        }
    }
    void machineEnd(const MachineValues& v) {
        Kelvane::WeldTriggerEnd end;
        end.get_metrics().get_TotalDeposition().set_Value(v.deposition);
        const uint64_t seen = receiver.GetRecordCount();
        ASSERT_EQ(module.Publish("module_weld_trigger_end", end), 0);
        ASSERT_TRUE(stored([&] { return receiver.GetRecordCount() != seen; }));
    }
    // The carrier's raw data of a weld of ten packets, 0.1 s apart.
    void carrierWeld() { packets({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFFFF}); }
    void passesFor(int64_t ms) {
        const int64_t until = clock.ns + ms * 1000000;
        for (int pass = 0; pass < 1000000 && clock.ns < until; ++pass) {
            this->pass();
        }
    }
    void finishSimulatedWeld() {
        for (int pass = 0; pass < 100000 && simulated.IsActive(); ++pass) {
            this->pass();
        }
        ASSERT_FALSE(simulated.IsActive());
    }
};

TEST(SimulatedWeld, MachineWeldsTheModuleSendsMeanwhileKeepTheirOwnValuesAndItKeepsItsOwn) {
    const MachineValues simulated{4, 26, 0, 1, 3, 0.02f, 250, 40, 10.5f, 11};
    // Paired with a carrier's weld before the simulated weld, its end comes during it.
    const MachineValues late{9, 30, 1, 4, 8, 0.3f, 400, 30, 6.5f, 7.5f};
    // Begins during the simulated weld; its raw data and end come after.
    const MachineValues next{5, 12, 2, 2, 7, 0.45f, 380, 25, 5.5f, 4.5f};
    struct Case {
        const char* name;
        bool lateEnd, machineWeldBegins;
    };
    for (const Case& c :
         {Case{"a late machine end", true, false}, Case{"a machine weld beginning with samples", false, true},
          Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        SocketWeldSide side;
        std::vector<MachineValues> reports;
        if (c.lateEnd) {
            side.packet(1);
            side.machineStart(late);
            side.machineSamples(late, 3);
            side.packets({2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFFFF});
            side.runFor(20);
            ASSERT_TRUE(side.pump.AreEndMetricsPending());
        }
        side.requests.RequestASimulatedWeld(2);
        side.passesFor(1000);
        ASSERT_TRUE(side.simulated.IsActive());
        if (c.lateEnd) {
            side.machineEnd(late);
            reports.push_back(late);
        }
        if (c.machineWeldBegins) {
            side.machineStart(next);
            side.machineSamples(next, 5);
        }
        side.passesFor(300);
        side.finishSimulatedWeld();
        reports.push_back(simulated);
        if (c.machineWeldBegins) {
            side.carrierWeld();
            side.machineEnd(next);
            side.runFor(1000);
            reports.push_back(next);
        }

        const auto weldReports = side.sink.ofType(0x21);
        const auto advanced = side.sink.ofType(0x26);
        ASSERT_EQ(weldReports.size(), reports.size());
        ASSERT_EQ(advanced.size(), reports.size());
        for (size_t i = 0; i < reports.size(); ++i) {
            SCOPED_TRACE(i);
            // The simulated weld starts over the one weld processing both use, so the late weld's
            // tenths are gone by its end; only its machine values are its own to check.
            expectReport(weldReports[i].body, advanced[i].body, reports[i], !(c.lateEnd && i == 0));
        }
        EXPECT_EQ(side.receiver.GetQueuedWelds(), 0u) << "no weld, or end alone, is left waiting";
    }
}

}  // namespace
}  // namespace weldflow::test
