// PC mode while the machine welds every few seconds: a program on the weld road between the
// machine and the PC is killed and started again, or hangs for a while, and the welds after it
// still reach the PC, each as one whole weld report.
// - KelvaneModule killed mid-weld and started 2 s later: up within 5 s, every weld begun after
//   reaches the PC (the bridge's weld-data socket takes the new module's connection).
// - KelvaneQuorvantine killed with the machine connected and started again: the new bridge learns
//   that the machine is there, restores the trigger-disable state the PC had set, asks the
//   hardware information, and every weld after the PC reconnects reaches it.
// - KelvaneQuorvantine stopped for 10 s during welds, then continued: the module stays on the
//   machine network throughout, and the welds after reach the PC.
// - KelvaneQuorvantine stopped from just before a weld's arc until two whole welds (of
//   different lengths) are made, then continued: it catches up on both from its backlog, and
//   every weld made reaches the PC once, with its own length and deposition.
// Each scenario prints its figures: welds made, reported whole at the PC, lost.

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>

#include "ModuleSystem.h"
#include "PcBodies.h"
#include "PcView.h"

namespace Kelvane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kFirstWeldS = 6;
constexpr double kEveryS = 4;  // two-second welds, two seconds apart
// The welds counted after each fault.
constexpr int kWeldsAfter = 3;
constexpr uint8_t kDisableTorchByWorkflow = 33;
// Welds of different lengths (samples of 100 ms), so that a weld reported with another's
// figures shows.
const std::vector<int> kLengths = {20, 12, 28};
constexpr int kLongestWeld = 28;

struct Tally {
    int made = 0;
    int reported = 0;  // whole, once
    int lost = 0;
    std::string faults;
};

class PcRoadRestartTest : public ModuleSystem {
protected:
    // `samplesCycle`: the lengths of the machine's welds in turn (all 20 samples when empty);
    // `keepAliveMs`: the PC link's keep-alive period.
    void startPcSystem(const std::vector<int>& samplesCycle = {}, int keepAliveMs = 400) {
        ASSERT_NO_FATAL_FAILURE(startBus(true, {"module_weld_trigger_start", "module_weld_trigger_end",
                                                "power_source_connection", "torch_disable_request",
                                                "torch_disable_state"}));
        ASSERT_NO_FATAL_FAILURE(startHal());
        ASSERT_NO_FATAL_FAILURE(startGateways());
        ASSERT_NO_FATAL_FAILURE(startBridge(keepAliveMs));
        step("the bus, KelvaneHAL, the gateways and the bridge ready");
        pc = connectPc();
        ASSERT_NE(pc, nullptr) << system.outputs();
        ASSERT_NO_FATAL_FAILURE(configure(*pc));
        ASSERT_NO_FATAL_FAILURE(startMachine(kFirstWeldS, kEveryS, 20, samplesCycle));
        step("the PC configured, the machine started");
        const auto moduleStarted = Clock::now();
        ASSERT_NO_FATAL_FAILURE(startModule());
        mModuleFirstStart = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - moduleStarted);
        std::printf("[ figures  ] KelvaneModule's first start ready after %lld ms\n",
                    static_cast<long long>(mModuleFirstStart.count()));
        // The module is on the machine and a weld reached the PC.
        ASSERT_TRUE(waitUntil([&] { return !weldsAtPc(*pc, kLongestWeld).empty(); }, bound(30s))) << system.outputs();
        step("a weld at the PC");
    }

    // A line per stage with the time since the test began, so that a run cut off by its time
    // limit shows where the time went.
    void step(const char* what) const {
        std::printf("[ step     ] %s, %.1f s into the test\n", what,
                    std::chrono::duration<double>(Clock::now() - mBegan).count());
        std::fflush(stdout);
    }

    void configure(QuorvantinePeer::PcPeer& peer) {
        ASSERT_TRUE(peer.sendNew(kGeneralConfiguration, longConfiguration(rtaPort)));
        ASSERT_TRUE(peer.sendNew(kRealTimeSwitch, QuorvantinePeer::realTimeSwitchBody(1, 1)));
    }

    // Seconds on the machine's weld clock at a point of the steady clock.
    double weldClock(Clock::time_point at) const {
        const auto systemAt = std::chrono::system_clock::now() +
                              std::chrono::duration_cast<std::chrono::system_clock::duration>(at - Clock::now());
        return std::chrono::duration<double>(systemAt - machineWeldOrigin).count();
    }
    Clock::time_point weldStart(int weld) const {
        const double in = kFirstWeldS + weld * kEveryS - weldClock(Clock::now());
        return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(in));
    }
    // The weld whose arc data come at `at` (a little after its start).
    int weldOf(Clock::time_point at) const {
        return static_cast<int>(std::floor((weldClock(at) - kFirstWeldS + 0.5) / kEveryS));
    }
    // The first weld that begins after `at`.
    int firstWeldAfter(Clock::time_point at) const {
        return std::max(0, static_cast<int>(std::ceil((weldClock(at) - kFirstWeldS) / kEveryS)));
    }

    // Waits for kWeldsAfter welds begun after `since` to reach the PC (or for their time to pass),
    // then counts them, and prints the figures.
    Tally tallyWeldsAfter(Clock::time_point since, const char* scenario) {
        const int first = firstWeldAfter(since);
        const int last = first + kWeldsAfter - 1;
        Tally tally;
        std::printf("[ figures  ] counting welds %d to %d, from %.2f s on the weld clock\n", first, last, weldClock(since));
        step("counting the welds");
        tally.made = kWeldsAfter;
        auto count = [&] {
            std::map<int, int> whole;
            std::string faults;
            for (const WeldAtPc& weld : weldsAtPc(*pc)) {
                const int index = weldOf(weld.firstRealTimeArrived);
                if (index < first || index > last) continue;
                const std::string wrong = weldFaults(weld, machineWeld);
                if (wrong.empty()) {
                    ++whole[index];
                } else {
                    faults += "weld " + std::to_string(index) + ": " + wrong + "\n";
                }
            }
            tally.reported = 0;
            for (const auto& [index, reports] : whole) {
                tally.reported += 1;
                if (reports > 1) faults += "weld " + std::to_string(index) + " reported " + std::to_string(reports) + " times\n";
            }
            tally.faults = faults;
            return tally.reported == kWeldsAfter;
        };
        // The last weld's arc lasts two seconds; its report follows within a few.
        const auto deadline = weldStart(last) + 2s + bound(5s);
        waitUntil(count, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        count();
        tally.lost = tally.made - tally.reported;
        if (!tally.faults.empty() || tally.lost > 0) {
            tally.faults += "welds " + std::to_string(first) + " to " + std::to_string(last) + " counted; at the PC:\n";
            for (const WeldAtPc& weld : weldsAtPc(*pc)) {
                char times[96];
                if (weld.realTime == 0) {
                    // Nothing tells which weld a report without data is of.
                    std::snprintf(times, sizeof times, " (report %.2f s on the weld clock)", weldClock(weld.reportArrived));
                    tally.faults += "  a report with no real-time packets, arc time " + std::to_string(weld.arcTime()) +
                                    (weld.started ? "" : ", no start") + times + "\n";
                    continue;
                }
                std::snprintf(times, sizeof times, " (data %.2f to %.2f s, report %.2f s on the weld clock)",
                              weldClock(weld.firstRealTimeArrived), weldClock(weld.lastRealTimeArrived),
                              weldClock(weld.reportArrived));
                tally.faults += "  weld " + std::to_string(weldOf(weld.firstRealTimeArrived)) + ": " +
                                std::to_string(weld.realTime) + " real-time packets, arc time " +
                                std::to_string(weld.arcTime()) + (weld.started ? "" : ", no start") + times + "\n";
            }
        }
        std::printf("[ figures  ] %s: welds made %d, reported whole at the PC %d, lost %d\n", scenario, tally.made,
                    tally.reported, tally.lost);
        std::fflush(stdout);
        RecordProperty("welds_made", tally.made);
        RecordProperty("welds_reported", tally.reported);
        RecordProperty("welds_lost", tally.lost);
        return tally;
    }

    // Waits until the module is inside a weld (its start on the bus), then a little more.
    void waitForMidWeld() {
        const size_t starts = system.bus().count("module_weld_trigger_start");
        ASSERT_TRUE(waitUntil([&] { return system.bus().count("module_weld_trigger_start") > starts; },
                              bound(std::chrono::milliseconds(static_cast<int>(kEveryS * 1000) + 3000))))
            << system.outputs();
        std::this_thread::sleep_for(500ms);
    }

    // The ends of the bridge's and the module's output, for assertion messages.
    std::string roadOutputs() {
        std::string text;
        for (const char* name : {"KelvaneQuorvantine", "KelvaneModule"}) {
            const std::string out = system.program(name).stdoutText();
            text += std::string("== ") + name + " (last lines)\n" + out.substr(out.size() > 12000 ? out.size() - 12000 : 0) + "\n";
        }
        for (const char* name : {"QV", "KelvaneModule"}) {
            const std::string log = readFile(system.file(std::string("/Kelvane/log/") + name + ".log"));
            text += std::string("== log ") + name + " (last lines)\n" + log.substr(log.size() > 20000 ? log.size() - 20000 : 0) + "\n";
        }
        return text;
    }

    std::unique_ptr<QuorvantinePeer::PcPeer> pc;
    const Clock::time_point mBegan = Clock::now();
    // How long KelvaneModule's first start took on this host, as loaded as it is.
    std::chrono::milliseconds mModuleFirstStart{0};
};

TEST_F(PcRoadRestartTest, AModuleKilledMidWeldAndStartedAgainSendsEveryLaterWeldToThePc) {
    ASSERT_NO_FATAL_FAILURE(startPcSystem());
    ASSERT_NO_FATAL_FAILURE(waitForMidWeld());
    ASSERT_TRUE(system.kill("KelvaneModule"));
    step("KelvaneModule killed");
    std::this_thread::sleep_for(2s);
    // Up: running and back on the machine network, its connection announced. Ready: its
    // "process_ready", once it has read what it needs of the machine (as at a first start);
    // from then on it follows every weld.
    const size_t connectionsBefore = system.bus().count("power_source_connection");
    const size_t readiesBefore = system.bus().count("process_ready");
    // A restart does the first start's work again (the bus, the machine network, the machine's
    // identity): on a host loaded enough that the first start took nearly 5 s, so may this one.
    const auto upBound = std::max<std::chrono::milliseconds>(bound(5s), 2 * mModuleFirstStart);
    const auto restarted = Clock::now();
    system.restart("KelvaneModule", 1ms);
    ASSERT_TRUE(system.running("KelvaneModule")) << system.outputs();
    const bool up = system.bus().waitFor(
        "power_source_connection",
        [](const cJSON* p) { return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(p, "isConnected")); }, upBound,
        connectionsBefore);
    const auto upAt = Clock::now();
    ASSERT_TRUE(up) << "not up within " << upBound.count() << " ms (the first start took "
                    << mModuleFirstStart.count() << " ms)\n"
                    << system.outputs();
    ASSERT_TRUE(system.bus().waitFor(
        "process_ready", [](const cJSON* p) { return jsonInteger(p, "index") == kModuleBit; }, bound(20s), readiesBefore))
        << system.outputs();
    const auto readyAt = Clock::now();
    auto ms = [&](Clock::time_point at) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(at - restarted).count());
    };
    std::printf("[ figures  ] KelvaneModule up %lld ms, ready %lld ms after its start\n", ms(upAt), ms(readyAt));

    const Tally tally = tallyWeldsAfter(readyAt, "KelvaneModule killed mid-weld");
    EXPECT_EQ(tally.lost, 0) << tally.faults << roadOutputs();
    EXPECT_EQ(tally.faults, "");
}

TEST_F(PcRoadRestartTest, ABridgeKilledWhileTheMachineStaysRestoresItsViewAndTheWeldsGoOn) {
    ASSERT_NO_FATAL_FAILURE(startPcSystem());
    // The PC disables the trigger; the module has put it on the machine.
    ASSERT_TRUE(pc->sendNew(kButtonReport, QuorvantinePeer::oneByteBody(kDisableTorchByWorkflow)));
    auto bothDisabled = [](const cJSON* p) {
        return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(p, "DisableLeft")) &&
               cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(p, "DisableRight"));
    };
    ASSERT_TRUE(system.bus().waitFor("torch_disable_state", bothDisabled, bound(10s))) << system.outputs();

    ASSERT_NO_FATAL_FAILURE(waitForMidWeld());
    ASSERT_TRUE(system.kill("KelvaneQuorvantine"));
    step("KelvaneQuorvantine killed");
    const size_t requestsBefore = system.bus().count("torch_disable_request");
    const size_t statesBefore = system.bus().count("torch_disable_state");
    ASSERT_TRUE(system.restart("KelvaneQuorvantine", bound(20s))) << system.outputs();
    step("KelvaneQuorvantine ready again");
    ChildProcess& bridge = system.program("KelvaneQuorvantine");
    // The machine never left: the new bridge is told so, and acts as on a connection.
    EXPECT_TRUE(bridge.waitForOutput("ActionTarrowindConnectionEvent - Tarrowind is Connected.", bound(10s)))
        << bridge.stdoutText();
    EXPECT_TRUE(bridge.waitForOutput("KelvaneQuorvantine - Get HAL INfo", bound(10s))) << bridge.stdoutText();
    EXPECT_TRUE(system.bus().waitFor("torch_disable_request", bothDisabled, bound(10s), requestsBefore))
        << "the trigger-disable state is not restored\n" << bridge.stdoutText();
    EXPECT_TRUE(system.bus().waitFor("torch_disable_state", bothDisabled, bound(10s), statesBefore));

    step("the bridge's view restored");
    pc = connectPc();
    ASSERT_NE(pc, nullptr) << system.outputs();
    ASSERT_NO_FATAL_FAILURE(configure(*pc));
    const Tally tally = tallyWeldsAfter(Clock::now(), "KelvaneQuorvantine killed");
    EXPECT_EQ(tally.lost, 0) << tally.faults << roadOutputs();
    EXPECT_EQ(tally.faults, "");
}

TEST_F(PcRoadRestartTest, ABridgeStoppedForTenSecondsCostsNeitherTheMachineNorTheLaterWelds) {
    ASSERT_NO_FATAL_FAILURE(startPcSystem());
    ASSERT_NO_FATAL_FAILURE(waitForMidWeld());
    const size_t connectionsBefore = system.bus().count("power_source_connection");
    const size_t moduleSaidBefore = system.program("KelvaneModule").stdoutText().size();
    ASSERT_TRUE(system.pause("KelvaneQuorvantine"));
    std::this_thread::sleep_for(10s);
    ASSERT_TRUE(system.resume("KelvaneQuorvantine")) << system.outputs();
    const auto continued = Clock::now();

    // A bridge back from its stop may find the PC's keep-alive answers overdue and end the link:
    // the PC then connects again.
    if (pc->waitClosedByBridge(bound(2s))) {
        std::printf("[ figures  ] the bridge ended the PC's connection after its stop\n");
        pc = connectPc();
        ASSERT_NE(pc, nullptr) << system.outputs();
        ASSERT_NO_FATAL_FAILURE(configure(*pc));
    }
    const Tally tally = tallyWeldsAfter(continued + 1s, "KelvaneQuorvantine stopped 10 s");
    EXPECT_EQ(tally.lost, 0) << tally.faults << roadOutputs();
    EXPECT_EQ(tally.faults, "");

    // The module kept its place on the machine network all along.
    const std::string moduleSaid = system.program("KelvaneModule").stdoutText().substr(moduleSaidBefore);
    EXPECT_EQ(moduleSaid.find("Power Source Dis-Connect detected"), std::string::npos) << moduleSaid;
    const auto connections = system.bus().entries("power_source_connection");
    for (size_t i = connectionsBefore; i < connections.size(); ++i) {
        EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(connections[i].payload.get(), "isConnected")))
            << "the module lost the machine";
    }
}

TEST_F(PcRoadRestartTest, ABridgeStoppedForTwoWholeWeldsReportsEachOnceWithItsOwnFigures) {
    // The PC link at its usual keep-alive period (20 s) waits for a silent PC far longer than the
    // stop: the PC stays connected and takes the welds the bridge catches up on.
    ASSERT_NO_FATAL_FAILURE(startPcSystem(kLengths, 20000));
    auto lengthOf = [](int weld) { return kLengths[static_cast<size_t>(weld) % kLengths.size()]; };
    auto arcSeconds = [&](int weld) { return lengthOf(weld) / 10.0; };
    // The bridge stops half a second before weld `first` strikes and goes on half a second after
    // weld `first` + 1 has ended; weld `first` + 2 follows as usual.
    const int first = firstWeldAfter(Clock::now() + 1s);
    std::this_thread::sleep_until(weldStart(first) - 500ms);
    const auto stopped = Clock::now();
    ASSERT_TRUE(system.pause("KelvaneQuorvantine"));
    const auto goOn = weldStart(first + 1) + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(arcSeconds(first + 1) + 0.5));
    std::this_thread::sleep_until(goOn);
    ASSERT_TRUE(system.resume("KelvaneQuorvantine")) << system.outputs();
    std::printf("[ figures  ] bridge stopped %.2f s to %.2f s on the weld clock, welds %d and %d made meanwhile\n",
                weldClock(stopped), weldClock(Clock::now()), first, first + 1);

    // Every report after the stop, in order, should be welds first .. first + 2, each whole with
    // its own length and the machine's deposition for that length.
    constexpr int kMade = 3;
    // 300 inches a minute of 0.035 in steel wire, in grams a second of arc.
    const double gramsPerSecond = 5 * (12.0 / 3650) / 12 * 453.5937;
    Tally tally;
    tally.made = kMade;
    auto count = [&] {
        tally.reported = 0;
        tally.faults.clear();
        int next = first;
        for (const WeldAtPc& weld : weldsAtPc(*pc, kLongestWeld)) {
            if (weld.reportArrived < stopped || next == first + kMade) continue;
            // Which weld it is, by its raw data's length; welds between are missing.
            int index = next;
            while (index < first + kMade && lengthOf(index) != weld.realTime) ++index;
            if (index == first + kMade) {
                tally.faults += "a report after " + std::to_string(weld.realTime) + " real-time packets, arc time " +
                                std::to_string(weld.arcTime()) + "\n";
                continue;
            }
            if (index < next) {
                tally.faults += "weld " + std::to_string(index) + " reported again\n";
                continue;
            }
            next = index + 1;
            std::string wrong = weldFaults(weld, machineWeld, lengthOf(index));
            const double grams = gramsPerSecond * arcSeconds(index);
            if (std::fabs(weld.deposition() - grams) > gramsPerSecond * 0.25) {
                wrong += "deposition " + std::to_string(weld.deposition()) + " g for " + std::to_string(grams) + " g; ";
            }
            if (wrong.empty()) {
                ++tally.reported;
            } else {
                tally.faults += "weld " + std::to_string(index) + ": " + wrong + "\n";
            }
        }
        return tally.reported == kMade;
    };
    const auto deadline = weldStart(first + 2) + 3s + bound(5s);
    waitUntil(count, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    count();
    tally.lost = tally.made - tally.reported;
    if (!tally.faults.empty()) {
        tally.faults += "reports at the PC since the stop:\n";
        for (const WeldAtPc& weld : weldsAtPc(*pc, kLongestWeld)) {
            if (weld.reportArrived < stopped) continue;
            char line[160];
            std::snprintf(line, sizeof line, "  %d real-time packets%s, arc time %u, deposition %.3f g, report at %.2f s\n",
                          weld.realTime, weld.started ? "" : ", no start", weld.arcTime(), weld.deposition(),
                          weldClock(weld.reportArrived));
            tally.faults += line;
        }
    }
    std::printf("[ figures  ] KelvaneQuorvantine stopped for two welds: welds made %d, reported whole at the PC %d, "
                "lost %d\n",
                tally.made, tally.reported, tally.lost);
    std::fflush(stdout);
    RecordProperty("welds_made", tally.made);
    RecordProperty("welds_reported", tally.reported);
    RecordProperty("welds_lost", tally.lost);
    EXPECT_EQ(tally.lost, 0) << tally.faults << roadOutputs();
    EXPECT_EQ(tally.faults, "") << roadOutputs();
}

}  // namespace
}  // namespace Kelvane::test
