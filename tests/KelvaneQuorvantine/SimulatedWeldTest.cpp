// The bridge's made-up weld in virtual time, through the real weld processing with its PC
// messages recorded.

#include "KelvaneQuorvantine/SimulatedWeld.h"

#include <gtest/gtest.h>

#include <functional>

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

void expectMachineValues(const RecordingSink& sink, const MachineValues& want) {
    const Bytes report = sink.weldReport();
    EXPECT_EQ(report[report::kProcess], want.process);
    EXPECT_EQ(report[report::kAlloy], want.alloy);
    EXPECT_EQ(report[report::kWireType], want.wireType);
    EXPECT_EQ(report[report::kWireSize], want.wireSize);
    EXPECT_EQ(report[report::kGas], want.gas);
    EXPECT_FLOAT_EQ(QuorvantinePeer::readF32(&report[report::kDeposition]), want.deposition);
    EXPECT_FLOAT_EQ(QuorvantinePeer::readF32(&report[report::kWireAvg]), want.wire);
    EXPECT_FLOAT_EQ(QuorvantinePeer::readF32(&report[report::kGasAvg]), want.gasFlow);
    // Heat and motor current follow in the advanced feature weld report (each entry: id, flags, value).
    const auto advanced = sink.ofType(0x26);
    ASSERT_FALSE(advanced.empty());
    const Bytes& body = advanced.back().body;
    ASSERT_EQ(body.size(), 20u);
    EXPECT_FLOAT_EQ(QuorvantinePeer::readF32(&body[6]), want.heat);
    EXPECT_FLOAT_EQ(QuorvantinePeer::readF32(&body[14]), want.motor);
}

TEST(SimulatedWeld, ItsReportCarriesTheValuesItFedWhateverThePumpHasPairedAndLeavesThePumpItsOwn) {
    const MachineValues simulated{4, 26, 0, 1, 3, 0.02f, 250, 40, 10.5f, 11};
    const MachineValues carriers{5, 12, 1, 2, 7, 0.3f, 400, 30, 6.5f, 7.5f};
    struct Case {
        const char* before;
        std::function<void(ProgramWeldSide&)> setUp;
    };
    const Case cases[] = {
        {"nothing since the pump was built", [](ProgramWeldSide&) {}},
        {"a carrier's weld paired and reported",
         [](ProgramWeldSide& side) {
             side.realWeld(9, 30, 4, 8);
             expectMachineValues(side.sink, {9, 30, 1, 4, 8, 0.3f, 400, 30, 6.5f, 7.5f});
         }},
        {"a carrier's weld paired, its machine end late",
         [](ProgramWeldSide& side) { side.realWeld(9, 30, 4, 8, false); }},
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

        // The next carrier's weld still gets the machine weld the pump pairs it with.
        side.runFor(2000);
        side.realWeld(carriers.process, carriers.alloy, carriers.wireSize, carriers.gas);
        expectMachineValues(side.sink, carriers);
    }
}

}  // namespace
}  // namespace weldflow::test
