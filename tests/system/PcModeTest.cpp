// PC mode: welds reach the simulated PC through KelvaneQuorvantine, the machine's records over
// the weld-data socket (sent as the machine module sends them) and the raw samples over the
// carrier's SPI stream, while KelvaneHAL keeps the carrier reporting. KelvaneQuorvantine killed
// and started again (the monitor lets it go again), the PC connects anew and the next weld
// arrives whole.

#include <cjson/cJSON.h>

#include "EventClient.h"
#include "EventTypes.h"
#include "ModuleSystem.h"
#include "PcBodies.h"
#include "RawPacketWriter.h"

namespace Kelvane::test {
namespace {

using namespace std::chrono_literals;
namespace packets = carrierspi;

constexpr uint8_t kWeldReport = 0x21;
constexpr uint8_t kFeatureSetReport = 0x23;
constexpr uint8_t kRealTimeSwitch = 0x91;
constexpr int kTenths = 10;

// One feature set a tenth of arc.
uint32_t featureReports(const QuorvantinePeer::PcPeer& pc) {
    uint32_t n = 0;
    for (const auto& received : pc.frames()) {
        n += received.frame.type == kFeatureSetReport ? 1 : 0;
    }
    return n;
}

class PcModeTest : public ModuleSystem {
protected:
    // Connects the machine module's side of the weld-data socket, as the module does at a weld start.
    void connectModule() {
        module = std::make_unique<Kelvane::EventClient>("KelvaneModule");
        const std::string path = system.file("/var/module_weld_data.unix");
        ASSERT_TRUE(waitUntil([&] { return module->Connect(path) == 0; }, bound(5s)));
    }
    // One weld: the module's start and a trace sample, the carrier's packets (the last one ends
    // the weld), then the module's end with its metrics.
    void weld(float deposition) {
        Kelvane::WeldTriggerStart start;
        start.set_process(4);
        ASSERT_EQ(module->Publish("module_weld_trigger_start", start), 0);
        Kelvane::WeldTraceData trace;
        trace.get_data().set_amps(120);
        trace.get_data().set_volts(17);
        ASSERT_EQ(module->Publish("module_weld_trace_data", trace), 0);
        for (uint16_t index : packets::weldIndices(kTenths, 1)) {
            spi.queueBlock(packets::writePacket(packets::Rate::k1kHz,
                                                packets::simulationProfile(packets::Rate::k1kHz, 1, index)));
        }
        Kelvane::WeldTriggerEnd end;
        end.get_metrics().get_TotalDeposition().set_Value(deposition);
        ASSERT_EQ(module->Publish("module_weld_trigger_end", end), 0);
    }

    std::unique_ptr<Kelvane::EventClient> module;
};

TEST_F(PcModeTest, WeldsReachThePcAndTheNextWeldAfterARestartIsWhole) {
    startBus(true, {"hal_status"});
    startHal();
    startBridge();
    auto pc = connectPc();
    ASSERT_NE(pc, nullptr) << system.outputs();
    connectModule();

    ASSERT_TRUE(pc->sendNew(kRealTimeSwitch, QuorvantinePeer::realTimeSwitchBody(1, 1)));
    weld(0.02f);
    auto report = pc->expect(kWeldReport, bound(10s));
    ASSERT_TRUE(report) << system.outputs();
    auto headline = QuorvantinePeer::decodeWeldReportHeadline(report->frame.body);
    ASSERT_TRUE(headline);
    // The module's end metrics merged into the carrier's weld.
    EXPECT_FLOAT_EQ(headline->wireDeposition, 0.02f);
    EXPECT_GT(headline->arcTime, 0u);
    EXPECT_EQ(featureReports(*pc), headline->arcTime);

    ASSERT_TRUE(system.kill("KelvaneQuorvantine"));
    module.reset();
    ASSERT_TRUE(system.restart("KelvaneQuorvantine", bound(20s))) << system.outputs();
    pc = connectPc();
    ASSERT_NE(pc, nullptr) << system.outputs();
    connectModule();
    weld(0.03f);
    report = pc->expect(kWeldReport, bound(10s));
    ASSERT_TRUE(report) << system.outputs();
    headline = QuorvantinePeer::decodeWeldReportHeadline(report->frame.body);
    ASSERT_TRUE(headline);
    EXPECT_FLOAT_EQ(headline->wireDeposition, 0.03f);
    EXPECT_GT(headline->arcTime, 0u);
    EXPECT_EQ(featureReports(*pc), headline->arcTime);
}

}  // namespace
}  // namespace Kelvane::test
