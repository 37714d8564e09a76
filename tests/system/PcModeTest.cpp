// PC mode: the simulated machine welds; KelvaneModule sends each weld's start, trace and end over
// the weld-data socket to KelvaneQuorvantine while the carrier's SPI stream brings the raw samples
// of the same arcs. The simulated PC gets real-time data, feature sets, a weld report and a part
// report with the weld's values; the RTA module sees the weld go on and off with its averages.
// KelvaneQuorvantine killed and started again (the monitor lets it go again), the PC connects
// anew and the next weld arrives whole.

#include <cjson/cJSON.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "ModuleSystem.h"
#include "PcBodies.h"

namespace Kelvane::test {
namespace {

using namespace std::chrono_literals;
using QuorvantinePeer::readF32;
using QuorvantinePeer::readU16;

constexpr uint8_t kGeneralConfiguration = 0x00;
constexpr uint8_t kButtonReport = 0x09;
constexpr uint8_t kPartReport = 0x11;
constexpr uint8_t kWeldReport = 0x21;
constexpr uint8_t kFeatureSetReport = 0x23;
constexpr uint8_t kRealTimeData = 0x24;
constexpr uint8_t kAdvancedFeatureSet = 0x25;
constexpr uint8_t kRealTimeSwitch = 0x91;
constexpr uint8_t kPartClamp = 0xA2;
constexpr uint8_t kWeldStartButton = 35;
constexpr size_t kWeldReportSize = 272;
// The machine's weld is 20 tenths: packets 1..19 and 0xFFFF. Indices 1 and 2 are never counted,
// nor is a packet that came before the machine's weld start reached the bridge.
constexpr int kPacketsPerWeld = 20;
constexpr int kUncountedIndices = 2;
// The tenths counted of a weld whose last `packetsAfterStart` packets followed its start.
uint32_t tenthsCounted(int packetsAfterStart) {
    return static_cast<uint32_t>(std::min(packetsAfterStart, kPacketsPerWeld - kUncountedIndices));
}
// The bridge counts tenths from the machine's weld start on; on a loaded machine (sanitizers,
// emulation, parallel tests) the module may see the arc a few tenths late.
uint32_t fewestTenths() { return emulated() ? 10 : 14; }

// The PC's long configuration: auditing part tracking (parts without a part program), the RTA
// module on `rtaPort` and high-speed data on; it stops short of the machine's unit and language
// selections, which stay as they are.
QuorvantinePeer::Bytes longConfiguration(uint16_t rtaPort) {
    return QuorvantinePeer::BodyBuilder(76)
        .text(0, 20, "SYSTEM")
        .u8(20, 4)
        .u8(67, 0x10 | 0x20)
        .u16(74, rtaPort)
        .bytes();
}

// The RTA module as it runs: a line every 50 ms, each answer's numbers kept.
class RtaWatch {
public:
    explicit RtaWatch(uint16_t port) : mPort(port) {
        mThread = std::thread([this] { run(); });
    }
    ~RtaWatch() {
        mRunning = false;
        mThread.join();
    }
    std::vector<std::vector<long>> answers() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mAnswers;
    }

private:
    void run() {
        RtaModulePeer peer;
        while (mRunning) {
            if (!peer.connected() && !peer.connect(mPort, 200ms)) {
                std::this_thread::sleep_for(100ms);
                continue;
            }
            // Nothing asked of the bridge: no part start, no resets. The label makes the bridge
            // write around the clamp's write, which must not end the part's cycle.
            if (!peer.send(RtaModulePeer::inboundLine("0,0,0,0,0,0,0,0,0,0,0,0,0,0,x,y,SYSTEM"))) {
                peer.close();
                continue;
            }
            if (auto line = peer.readLine(500ms)) {
                std::lock_guard<std::mutex> lock(mMutex);
                mAnswers.push_back(RtaModulePeer::answerNumbers(*line));
            }
            std::this_thread::sleep_for(50ms);
        }
    }

    const uint16_t mPort;
    std::atomic<bool> mRunning{true};
    mutable std::mutex mMutex;  // guards mAnswers
    std::vector<std::vector<long>> mAnswers;
    std::thread mThread;
};

// What the PC got of one weld: the frames after the previous weld report up to its own.
struct WeldAtPc {
    QuorvantinePeer::Bytes report;
    int realTime = 0;
    int realTimeAfterStart = 0;  // packets that followed the weld-start button report
    QuorvantinePeer::Bytes firstRealTime;
    bool started = false;  // a weld-start button report came
    int featureSets = 0;   // after the weld-start button report
    int advancedFeatureSets = 0;
    QuorvantinePeer::Bytes lastFeatureSet;
    uint32_t arcTime() const { return QuorvantinePeer::readU32(report.data() + 45); }
    // The report's floats from offset 49 on, by their place in the record.
    float global(int index) const { return readF32(report.data() + 49 + 4 * index); }
    float deposition() const { return readF32(report.data() + 260); }
};

std::vector<WeldAtPc> weldsAtPc(const QuorvantinePeer::PcPeer& pc) {
    std::vector<WeldAtPc> welds;
    WeldAtPc weld;
    for (const auto& received : pc.frames()) {
        const auto& body = received.frame.body;
        switch (received.frame.type) {
            case kRealTimeData:
                if (weld.realTime++ == 0) weld.firstRealTime = body;
                if (weld.started) ++weld.realTimeAfterStart;
                break;
            case kButtonReport:
                if (!body.empty() && body[0] == kWeldStartButton) {
                    weld.started = true;
                    weld.featureSets = weld.advancedFeatureSets = weld.realTimeAfterStart = 0;
                }
                break;
            case kFeatureSetReport:
                ++weld.featureSets;
                weld.lastFeatureSet = body;
                break;
            case kAdvancedFeatureSet:
                ++weld.advancedFeatureSets;
                break;
            case kWeldReport:
                if (body.size() == kWeldReportSize) {
                    weld.report = body;
                    welds.push_back(weld);
                    weld = WeldAtPc{};
                }
                break;
        }
    }
    return welds;
}

std::vector<QuorvantinePeer::PartReportFields> partReports(const QuorvantinePeer::PcPeer& pc) {
    std::vector<QuorvantinePeer::PartReportFields> reports;
    for (const auto& received : pc.frames()) {
        if (received.frame.type == kPartReport) {
            if (auto fields = QuorvantinePeer::decodePartReport(received.frame.body)) reports.push_back(*fields);
        }
    }
    return reports;
}

class PcModeTest : public ModuleSystem {
protected:
    // The PC's set-up after each connection: configuration, real-time data and feature sets on.
    void configure(QuorvantinePeer::PcPeer& pc) {
        ASSERT_TRUE(pc.sendNew(kGeneralConfiguration, longConfiguration(rtaPort)));
        ASSERT_TRUE(pc.sendNew(kRealTimeSwitch, QuorvantinePeer::realTimeSwitchBody(1, 1)));
    }

    // A weld the module followed from its first tenths on, with everything the PC gets of it.
    // Every weld of the machine is the same, so is its deposition.
    void expectWhole(const WeldAtPc& weld, const BusLog::Entry& moduleEnd) {
        const uint16_t amps = static_cast<uint16_t>(machineWeld.amps * 32767 / 4000 + 0.5);
        const uint16_t volts = static_cast<uint16_t>(machineWeld.volts * 32767 / 600 + 0.5);
        // Every tenth's samples as real-time data: 100 current samples, then 100 voltage samples.
        EXPECT_EQ(weld.realTime, static_cast<int>(machineWeld.samples));
        ASSERT_EQ(weld.firstRealTime.size(), 6u + 460u);
        EXPECT_EQ(readU16(weld.firstRealTime.data() + 6), amps);
        EXPECT_EQ(readU16(weld.firstRealTime.data() + 6 + 200), volts);
        // A feature set (and its advanced report) for each counted tenth after the weld start.
        EXPECT_TRUE(weld.started);
        EXPECT_EQ(static_cast<uint32_t>(weld.featureSets), weld.arcTime());
        EXPECT_EQ(weld.advancedFeatureSets, weld.featureSets);
        EXPECT_GE(weld.arcTime(), fewestTenths());
        EXPECT_EQ(weld.arcTime(), tenthsCounted(weld.realTimeAfterStart)) << weld.realTimeAfterStart << " packets";
        ASSERT_GE(weld.lastFeatureSet.size(), 5u + 5u + 112u);
        const uint8_t* features = weld.lastFeatureSet.data() + 10;
        EXPECT_FLOAT_EQ(readF32(features), static_cast<float>(machineWeld.amps));
        EXPECT_FLOAT_EQ(readF32(features + 32), static_cast<float>(machineWeld.volts));
        // The weld report: the carrier's averages, the machine's deposition.
        EXPECT_FLOAT_EQ(weld.global(0), static_cast<float>(machineWeld.amps));
        EXPECT_FLOAT_EQ(weld.global(8), static_cast<float>(machineWeld.volts));
        EXPECT_FLOAT_EQ(weld.global(15), static_cast<float>(machineWeld.amps * machineWeld.volts / 1000));
        EXPECT_GT(weld.deposition(), 0.0f);
        EXPECT_FLOAT_EQ(weld.deposition(), static_cast<float>(jsonNumber(moduleEnd.payload.get(), {"metrics", "TotalDeposition", "Value"})));
    }
};

TEST_F(PcModeTest, WeldsOfTheMachineReachThePcAndTheRtaModuleAndTheNextWeldAfterARestartIsWhole) {
    startBus(true, {"module_weld_trigger_start", "module_weld_trigger_end"});
    startHal();
    startGateways();
    startBridge();
    auto pc = connectPc();
    ASSERT_NE(pc, nullptr) << system.outputs();
    configure(*pc);
    RtaWatch rta(rtaPort);
    ASSERT_TRUE(pc->sendNew(kPartClamp, QuorvantinePeer::oneByteBody(1)));
    startMachine(6, 4);
    startModule();

    // Two welds: the module may join the first in its middle; the second is whole.
    ASSERT_TRUE(waitUntil([&] { return weldsAtPc(*pc).size() >= 2; }, bound(40s))) << system.outputs();
    ASSERT_TRUE(pc->sendNew(kPartClamp, QuorvantinePeer::oneByteBody(0)));
    {
        SCOPED_TRACE("before the restart");
        const std::vector<WeldAtPc> welds = weldsAtPc(*pc);
        ASSERT_TRUE(waitUntil([&] { return system.bus().count("module_weld_trigger_end") >= 2; }, bound(5s)));
        expectWhole(welds[1], system.bus().entries("module_weld_trigger_end").back());

        // The part: started at the clamp, ended at its release with the welds laid in it.
        ASSERT_TRUE(waitUntil([&] { return partReports(*pc).size() >= 2; }, bound(5s)));
        const auto parts = partReports(*pc);
        EXPECT_EQ(parts[0].type, 0);
        EXPECT_EQ(parts[1].type, 1);
        float arcSeconds = 0;
        for (const WeldAtPc& weld : welds) arcSeconds += static_cast<float>(weld.arcTime()) * 0.1f;
        EXPECT_NEAR(parts[1].arcTime, arcSeconds, 1e-3);
        EXPECT_GT(parts[1].wireUsed, 0.0f);
    }
    {
        // The RTA module saw the welding bit on during a weld, in the part's cycle until its end
        // (part result valid), then the result valid with the machine's end averages (tenths of
        // an ampere and of a volt).
        const auto answers = rta.answers();
        bool welding = false, ended = false, partEnded = false;
        for (const auto& numbers : answers) {
            if (numbers.size() < 28) continue;
            partEnded = partEnded || (numbers[0] & 0x10) != 0;
            if (!partEnded && (numbers[0] & 0x01) != 0) {
                EXPECT_EQ(numbers[0] & 0x08, 0x08) << "welding outside the part's cycle: " << numbers[0];
            }
            welding = welding || (numbers[0] & 0x01) != 0;
            if (welding && (numbers[0] & 0x03) == 0x02 && numbers[22] == machineWeld.amps * 10 &&
                numbers[23] == machineWeld.volts * 10 && numbers[26] >= static_cast<long>(fewestTenths())) {
                ended = true;
            }
        }
        EXPECT_TRUE(welding) << answers.size() << " answers";
        EXPECT_TRUE(ended) << answers.size() << " answers";
    }

    ASSERT_TRUE(system.kill("KelvaneQuorvantine"));
    const size_t endsBefore = system.bus().count("module_weld_trigger_end");
    ASSERT_TRUE(system.restart("KelvaneQuorvantine", bound(20s))) << system.outputs();
    pc = connectPc();
    ASSERT_NE(pc, nullptr) << system.outputs();
    configure(*pc);
    // The module reconnects at its next weld start; that weld or the one after is whole.
    ASSERT_TRUE(waitUntil([&] { return weldsAtPc(*pc).size() >= 2; }, bound(40s))) << system.outputs();
    SCOPED_TRACE("after the restart");
    const std::vector<WeldAtPc> welds = weldsAtPc(*pc);
    ASSERT_TRUE(waitUntil([&] { return system.bus().count("module_weld_trigger_end") >= endsBefore + welds.size(); },
                          bound(5s)));
    expectWhole(welds[1], system.bus().entries("module_weld_trigger_end").back());
}

}  // namespace
}  // namespace Kelvane::test
