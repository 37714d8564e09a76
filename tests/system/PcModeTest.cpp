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
#include "PcView.h"

namespace Kelvane::test {
namespace {

using namespace std::chrono_literals;
using QuorvantinePeer::readF32;
using QuorvantinePeer::readU16;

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
        EXPECT_EQ(weldFaults(weld, machineWeld), "");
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
        bool welding = false, ended = false;
        std::string results;  // the result-valid answers (amps, volts, tenths), for a failure's message
        std::vector<std::vector<long>> answers;
        const auto readAnswers = [&] {
            answers = rta.answers();
            welding = ended = false;
            results.clear();
            for (const auto& numbers : answers) {
                if (numbers.size() < 28) continue;
                welding = welding || (numbers[0] & 0x01) != 0;
                if ((numbers[0] & 0x03) != 0x02) continue;
                results += " [" + std::to_string(numbers[22]) + " " + std::to_string(numbers[23]) + " " +
                           std::to_string(numbers[26]) + "]";
                ended = ended || (welding && numbers[22] == machineWeld.amps * 10 &&
                                  numbers[23] == machineWeld.volts * 10 &&
                                  numbers[26] >= static_cast<long>(fewestTenths()));
            }
            return ended;
        };
        // The peer polls the gateway: the last weld's result may come a poll or two after the
        // part's report reached the PC.
        waitUntil(readAnswers, bound(10s));
        bool partEnded = false;
        for (const auto& numbers : answers) {
            if (numbers.size() < 28) continue;
            partEnded = partEnded || (numbers[0] & 0x10) != 0;
            if (!partEnded && (numbers[0] & 0x01) != 0) {
                EXPECT_EQ(numbers[0] & 0x08, 0x08) << "welding outside the part's cycle: " << numbers[0];
            }
        }
        EXPECT_TRUE(welding) << answers.size() << " answers";
        EXPECT_TRUE(ended) << answers.size() << " answers; result valid with amps, volts, tenths:" << results;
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
