// The bridge's made-up weld in virtual time, through the real weld processing with its PC
// messages recorded.

#include "KelvaneQuorvantine/SimulatedWeld.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace weldflow::test
