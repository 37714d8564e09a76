// PC mode on a poor machine network: a relay between KelvaneModule and the simulated machine
// loses datagrams, while the carrier's raw samples of the same arcs reach KelvaneQuorvantine
// whole. The machine's welds differ in length, so that a weld report that took in another weld
// shows by its raw data, its arc time and its deposition.
// - 3 s outages mid-weld, the link back a little before the next weld: the weld cut gets one weld
//   report of its own, the module telling the status records it missed; the next weld, made on a
//   clean link, gets one whole report.
// - 3 s outages mid-weld that end after its arc went off, long gaps between the welds: the
//   module's end of the weld cut reaches the bus within 1.5 s of the link's return, well before
//   the next weld begins, and the weld gets its report.
// - 6 s outages mid-weld, in which the module loses the machine: every weld of which the machine
//   answered a status read gets one report of its own.
// - 10% of the datagrams lost at random, both ways, for ten welds: each weld gets one weld report,
//   with its own figures.
// - The same loss from the module's first datagram on, the machine welding all along: every weld
//   begun once the module is ready gets one weld report of its own.
//   In both, one weld of which the machine answered none of the module's status reads (the module
//   waiting out lost exchanges, or having taken the machine for gone, all through its arc) may
//   have none, or the bridge's of its raw data alone; a second such weld fails the test.
// What became of the welds is printed: made, reported whole, cut short, merged, lost.

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "MachineLinkFaults.h"
#include "ModuleSystem.h"
#include "PcView.h"

namespace Kelvane::test {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using WallTime = std::chrono::system_clock::time_point;
using QuorvantinePeer::readU16;

// Where a weld report tells the machine's status records the module missed during the weld.
constexpr size_t kApiRecordsMissedAt = 267;

constexpr double kFirstWeldS = 6;
// 300 inches a minute of 0.035 in steel wire (the machine's script), in grams a second of arc.
const double kGramsPerSecond = 5 * (12.0 / 3650) / 12 * 453.5937;

class PcMachineLinkTest : public ModuleSystem {
protected:
    void TearDown() override {
        if (HasFailure()) printModuleOutput(system);
    }

    void startPcOnRelay(const MachineLinkPlan& plan) {
        ASSERT_NO_FATAL_FAILURE(startBus(true, {"module_weld_trigger_start", "module_weld_trigger_end",
                                                "power_source_connection"}));
        ASSERT_NO_FATAL_FAILURE(startHal());
        ASSERT_NO_FATAL_FAILURE(startGateways());
        ASSERT_NO_FATAL_FAILURE(startBridge());
        pc = connectPc();
        ASSERT_NE(pc, nullptr) << system.outputs();
        ASSERT_TRUE(pc->sendNew(kGeneralConfiguration, longConfiguration(rtaPort)));
        ASSERT_TRUE(pc->sendNew(kRealTimeSwitch, QuorvantinePeer::realTimeSwitchBody(1, 1)));
        // The carrier's raw samples carry the script's one current: the welds differ in length.
        ASSERT_TRUE(plan.amps.empty());
        ASSERT_NO_FATAL_FAILURE(startMachineAndModuleOnRelay(kFirstWeldS, plan));
    }

    // Starts the system on the relay and cuts the link as `plan` says (`atReturn`, when given, runs
    // at each return). `first` and `last`: the welds judged, the first outage cutting `first`.
    void runOutages(const MachineLinkPlan& plan, int& first, int& last,
                    const std::function<void()>& atReturn = {}) {
        ASSERT_NO_FATAL_FAILURE(startPcOnRelay(plan));
        cutOutages(plan, first, last, atReturn);
    }

    int ownWeld(WallTime time) const {
        return weldStretchAt(time, machineWeldBegins(0), std::chrono::microseconds(machineWeld.every1us));
    }
    static WallTime wallOf(Steady::time_point at) {
        return std::chrono::system_clock::now() +
               std::chrono::duration_cast<WallTime::duration>(at - Steady::now());
    }

    // Waits for a report of every weld up to `last` (or for its time to pass), then tells what
    // became of the welds `first` to `last` at the PC and prints the figures.
    LinkFigures tally(const MachineLinkPlan& plan, const char* scenario, int first, int last) {
        const int longest = *std::max_element(plan.lengths.begin(), plan.lengths.end());
        // A report goes with the weld whose raw data it ends with.
        const auto weldOf = [this](const WeldAtPc& weld) {
            return ownWeld(wallOf(weld.realTime > 0 ? weld.lastRealTimeArrived : weld.reportArrived));
        };
        const auto reportedThrough = [&] {
            const auto reports = weldsAtPc(*pc, longest);
            return !reports.empty() && weldOf(reports.back()) >= last;
        };
        const auto deadline = machineWeldBegins(last) + plan.arcOf(last) + bound(5s);
        waitUntil(reportedThrough,
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::system_clock::now()));

        const std::vector<int> answered = machineWeldSamples(system.program("machine_simulator").stdoutText());
        LinkFigures figures(plan, first, last, answered);
        std::multimap<int, std::string> lines;  // by the machine's weld
        for (const WeldAtPc& weld : weldsAtPc(*pc, longest)) {
            const int index = weldOf(weld);
            if (index < 0) {
                ADD_FAILURE() << "a weld report before the machine's first weld";
                continue;
            }
            const int length = plan.lengthOf(index);
            const double grams = kGramsPerSecond * length / 10;
            // Merged: more tenths or more wire than its own arc. (A weld before that got no report
            // of its own leaves its raw data in this one's stretch: a fault of the report's raw
            // data, not of its figures.)
            const bool merged = weld.arcTime() > tenthsCounted(length, length) ||
                                weld.deposition() > grams + kGramsPerSecond * 0.25;
            std::string faults = weldFaults(weld, machineWeld, length);
            if (std::fabs(weld.deposition() - grams) > kGramsPerSecond * 0.25) {
                faults += "deposition " + std::to_string(weld.deposition()) + " g for " + std::to_string(grams) + " g; ";
            }
            // Cut short: the report misses something, or tells the PC of the machine's status
            // records the module missed during the weld.
            const uint16_t missed = readU16(weld.report.data() + kApiRecordsMissedAt);
            const LinkFate fate = merged                           ? LinkFate::Merged
                                  : faults.empty() && missed == 0 ? LinkFate::Whole
                                                                   : LinkFate::CutShort;
            const int machineAnswered =
                index >= 0 && index < static_cast<int>(answered.size()) ? answered[index] : 0;
            // Without a feature set the bridge reported the weld from the carrier's raw data
            // alone: the module lost it.
            const bool bridgeOnly = weld.featureSets == 0;
            if (!bridgeOnly) figures.add(index, fate, -1, machineAnswered);
            char line[260];
            std::snprintf(line, sizeof line,
                          "  weld %d (%d samples): %s, %d real-time packets, arc time %u tenths, deposition %.3f g, "
                          "%d status reads answered by the machine, %u missed by the module\n",
                          index + 1, length, bridgeOnly ? "lost (the bridge's raw data only)" : linkFateName(fate),
                          weld.realTime, weld.arcTime(), weld.deposition(),
                          machineAnswered, static_cast<unsigned>(missed));
            lines.emplace(index, line + (faults.empty() ? std::string() : "    " + faults + "\n"));
        }
        figures.print(scenario, *machineRelay);
        for (const auto& [index, line] : lines) {
            std::printf("%s%s", index < first || index > last ? "  not counted:" : "", line.c_str());
        }
        std::fflush(stdout);
        return figures;
    }

    std::unique_ptr<QuorvantinePeer::PcPeer> pc;
};

MachineLinkPlan withoutAmps(MachineLinkPlan plan) {
    plan.amps.clear();
    return plan;
}

TEST_F(PcMachineLinkTest, OutagesMidWeldCutThatWeldShortAndTheNextGetsAReportOfItsOwn) {
    const MachineLinkPlan plan = withoutAmps(outagePlan());
    int first = 0, last = 0;
    ASSERT_NO_FATAL_FAILURE(runOutages(plan, first, last));
    const LinkFigures figures = tally(plan, "PC mode, 3 s outages mid-weld", first, last);
    expectOutageFates(figures, first, last, "the PC");
}

TEST_F(PcMachineLinkTest, AWeldCutByAnOutageEndsOnTheLinksReturn) {
    const MachineLinkPlan plan = withoutAmps(afterArcOffPlan());
    int first = 0, last = 0;
    std::vector<OutageEnd> ends;
    ASSERT_NO_FATAL_FAILURE(runOutages(
        plan, first, last, awaitCutWeldEnd(system, "module_weld_trigger_end", bound(1500ms), ends)));
    const LinkFigures figures = tally(plan, "PC mode, 3 s outages ending after the arc", first, last);
    printOutageEnds(ends);
    for (const OutageEnd& end : ends) {
        EXPECT_GE(end.afterReturnS, 0) << "a cut weld's end did not come within 1.5 s of the link's return";
    }
    expectOutageFates(figures, first, last, "the PC");
}

TEST_F(PcMachineLinkTest, EveryWeldReadGetsAReportOfItsOwnThroughOutagesThatLoseTheMachine) {
    const MachineLinkPlan plan = withoutAmps(machineLossPlan());
    int first = 0, last = 0;
    ASSERT_NO_FATAL_FAILURE(runOutages(plan, first, last));
    const LinkFigures figures = tally(plan, "PC mode, 6 s outages mid-weld", first, last);
    const std::vector<int> answered = machineWeldSamples(system.program("machine_simulator").stdoutText());
    expectEveryWeldReadOnce(figures, answered, first, last, "the PC");
}

TEST_F(PcMachineLinkTest, TenPercentOfTheDatagramsLostCostsNoWeldReport) {
    const MachineLinkPlan plan = withoutAmps(lossPlan());
    ASSERT_NO_FATAL_FAILURE(startPcOnRelay(plan));
    const int first = firstWeldAfter(moduleBackAt(0), 0ms);
    const int last = first + plan.welds - 1;
    loseThrough(plan, last);
    const LinkFigures figures = tally(plan, "PC mode, 10% of the datagrams lost", first, last);
    expectEachOnceButOneUnread(figures, first, last, "the PC");
}

TEST_F(PcMachineLinkTest, TenPercentLostFromTheModulesStartCostsNoReportOfAWeldBegunOnceItIsReady) {
    const MachineLinkPlan plan = withoutAmps(lossFromStartPlan());
    ASSERT_NO_FATAL_FAILURE(startPcOnRelay(plan));
    const int first = firstWeldAfter(std::chrono::system_clock::now(), 0ms);  // the module is ready
    const int last = first + plan.welds - 1;
    loseThrough(plan, last);
    const LinkFigures figures =
        tally(plan, "PC mode, 10% of the datagrams lost from the module's start", first, last);
    expectEachOnceButOneUnread(figures, first, last, "the PC");
}

}  // namespace
}  // namespace Kelvane::test
