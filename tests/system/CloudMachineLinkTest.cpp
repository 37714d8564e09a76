// Cloud mode on a poor machine network: a relay between KelvaneModule and the simulated machine
// loses datagrams. The machine's welds differ in length and amps, so that a row of one weld under
// another's id shows by its figure and a weld that took another's rows by its count.
// - 3 s outages mid-weld, the link back a little before the next weld: the weld cut arrives once,
//   cut short (its rows up to the outage, none of the next weld's) and closed under its own id;
//   the next weld, made on a clean link, arrives whole.
// - 3 s outages mid-weld that end after its arc went off, long gaps between the welds: the end of
//   the weld cut, with the figures of the machine's record of it, reaches the bus within 1.5 s of
//   the link's return, well before the next weld begins.
// - 6 s outages mid-weld, in which the module loses the machine: every weld of which the machine
//   answered a status read arrives once, as its own weld.
// - 10% of the datagrams lost at random, both ways, for ten welds: each weld arrives once, under
//   an id of its own, with no row of another.
// - The same loss from the module's first datagram on, the machine welding all along: every weld
//   begun once the module is ready arrives once, as its own weld.
//   In both, one weld whose arc the module never saw (the module waiting out lost exchanges, or
//   having taken the machine for gone, all through it: it published no start of it) may be
//   missing; a second such weld fails the test.
// What became of the welds is printed: made, arrived whole, cut short, merged, lost, and the
// samples the module read of them.

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CloudWeldKills.h"
#include "MachineLinkFaults.h"

namespace Kelvane::test {
namespace {

class CloudMachineLinkTest : public CloudWeldKills {
protected:
    void TearDown() override {
        if (HasFailure()) printModuleOutput(system);
    }

    void startCloudOnRelay(const MachineLinkPlan& plan) {
        ASSERT_NO_FATAL_FAILURE(startBus(false, {"sink_status", "data_status", "power_source_connection",
                                                 "weld_trigger_start", "weld_trace_data", "weld_trigger_end"}));
        ASSERT_NO_FATAL_FAILURE(startRepository());
        ASSERT_NO_FATAL_FAILURE(startHal());
        ASSERT_NO_FATAL_FAILURE(startVirn());
        machineWeldLines = plan.scriptLines();
        ASSERT_NO_FATAL_FAILURE(startMachineAndModuleOnRelay(kFirstWeldS, plan));
    }

    // Starts the system on the relay and cuts the link as `plan` says (`atReturn`, when given, runs
    // at each return); once the last weld is over, the cloud gets every weld up to it. `first` and
    // `last`: the welds judged, the first outage cutting `first`.
    void runOutages(const MachineLinkPlan& plan, int& first, int& last,
                    const std::function<void()>& atReturn = {}) {
        ASSERT_NO_FATAL_FAILURE(startCloudOnRelay(plan));
        cutOutages(plan, first, last, atReturn);
        std::this_thread::sleep_until(machineWeldBegins(last) + plan.arcOf(last) + 1s);
        ASSERT_NO_FATAL_FAILURE(drainThrough(last));
    }

    int ownWeld(WallTime time) const {
        return weldStretchAt(time, machineWeldBegins(0), std::chrono::microseconds(machineWeld.every1us));
    }

    // The machine stops, the store empties and the cloud has every weld up to `last` ended (the
    // welds are told apart after that, whatever came). A last weld the module never began (the
    // machine answered none of its status reads, or the answers never reached it) cannot come:
    // the wait is for the one before it.
    void drainThrough(int last) {
        ASSERT_NO_FATAL_FAILURE(stopMachineAndEmptyTheStore());
        const std::vector<int> answered =
            machineWeldSamples(system.program("machine_simulator").stdoutText());
        const std::set<int> begun = weldsBegunOnBus();
        int through = last;
        while (through > 0 && through < static_cast<int>(answered.size()) &&
               (answered[static_cast<size_t>(through)] == 0 || begun.count(through) == 0)) {
            --through;
        }
        EXPECT_TRUE(waitUntil([&] { return endedThrough(through); }, bound(20s)))
            << "weld " << through + 1 << " never arrived, or a weld before it was never ended at the cloud";
    }

    // The end of a weld cut by an outage carries the module's record of it, not the figures of an
    // end cut short (its rows at 100 ms each, no energy), judged by the weld's rows on the bus, each
    // stamped when its status was read. The record's arc runs from the machine's weld start to the
    // last status read of it. Its energy counts the arc followed at the machine's pace (statuses
    // less than two intervals apart) from its first second on: a module starved of the processor
    // reads the machine seldom, and its record of a weld cut early may hold none.
    void expectTheRecordsFigures(const cJSON* end) {
        const cJSON* start = cJSON_GetObjectItemCaseSensitive(end, "startTimestamp");
        ASSERT_TRUE(cJSON_IsString(start));
        std::vector<WallTime> reads;
        for (const BusLog::Entry& row : system.bus().entries("weld_trace_data")) {
            const cJSON* its = cJSON_GetObjectItemCaseSensitive(row.payload.get(), "startTimestamp");
            const std::optional<WallTime> read = busTime(row.payload.get());
            if (cJSON_IsString(its) && std::string(its->valuestring) == start->valuestring && read) {
                reads.push_back(*read);
            }
        }
        ASSERT_FALSE(reads.empty()) << "an end without rows: " << start->valuestring;
        std::chrono::milliseconds followed{0};  // surely at the machine's pace
        for (size_t i = 1; i < reads.size(); ++i) {
            const auto step = std::chrono::duration_cast<std::chrono::milliseconds>(reads[i] - reads[i - 1]);
            if (step < 150ms) followed += step;
        }
        const int weld = ownWeld(reads.front());
        const double lastReadS =
            std::chrono::duration<double>(reads.back() - machineWeldBegins(weld)).count();
        const double arcS = jsonNumber(end, {"metrics", "ArcDuration", "Value"});
        const double energy = jsonNumber(end, {"metrics", "TotalEnergy", "Value"});
        // The status is read a little after the machine stamped it.
        EXPECT_TRUE(arcS <= lastReadS + 0.02 && arcS > lastReadS - 0.25)
            << "weld " << weld + 1 << ": an end without the record, an arc of " << arcS
            << " s, its last status read " << lastReadS << " s into it, " << reads.size() << " rows";
        if (followed >= 1200ms) {
            EXPECT_GT(energy, 0) << "weld " << weld + 1 << ": an end without the record's energy, "
                                 << followed.count() << " ms of its arc followed";
        }
    }

    // What became of the machine's welds `first` to `last` at the cloud; prints the figures.
    LinkFigures tally(const MachineLinkPlan& plan, const char* scenario, int first, int last) {
        const std::vector<int> made = machineWeldSamples(system.program("machine_simulator").stdoutText());
        std::string problems;
        const auto welds = cloudWelds(cloud.requestsTo("/json/direct"), &problems);
        EXPECT_EQ(problems, "");
        const std::map<int, int> published = publishedSamples();
        LinkFigures figures(plan, first, last, made);
        figures.moduleBegan(weldsBegunOnBus());
        std::multimap<int, std::string> lines;  // by the machine's weld
        for (const auto& [id, weld] : welds) {
            if (weld.starts.empty()) {
                ADD_FAILURE() << "weld id " << id << " without a start body";
                continue;
            }
            const int index = ownWeld(weld.starts[0]);
            if (index < 0) {
                ADD_FAILURE() << "weld id " << id << " began before the machine's first weld";
                continue;
            }
            const int length = static_cast<int>(machineWeld.samplesOf(static_cast<uint64_t>(index)));
            const int amps = static_cast<int>(machineWeld.ampsOf(static_cast<uint64_t>(index)) + 0.5);
            const int answered = index >= 0 && index < static_cast<int>(made.size()) ? made[index] : length;
            // Merged: another weld's start, rows or end under this id, or more rows than the machine
            // gave.
            std::string merges;
            const auto mergedBy = [&merges](bool holds, const std::string& what) {
                if (holds) merges += (merges.empty() ? "" : ", ") + what;
            };
            mergedBy(weld.starts.size() != 1, std::to_string(weld.starts.size()) + " starts");
            mergedBy(weld.ends.size() != 1, std::to_string(weld.ends.size()) + " ends");
            mergedBy(weld.rows > answered, "more rows than the machine gave");
            for (WallTime time : weld.traces) mergedBy(ownWeld(time) != index, "rows of weld " + std::to_string(ownWeld(time) + 1));
            for (int a : weld.amps) mergedBy(a != amps, "a row of " + std::to_string(a) + " A");
            // An end may come once the next weld shows the weld over: its arc time tells whose it is.
            for (const CloudWeld::End& end : weld.ends) {
                mergedBy(!end.withoutFigures && end.arcSeconds > 0.1 * length + 0.15,
                         "an arc of " + std::to_string(end.arcSeconds) + " s");
            }
            const bool merged = !merges.empty();
            const auto onBus = published.find(index);
            const int read = onBus != published.end() ? onBus->second : -1;
            // Whole: every sample of its arc, the machine's answers but for late ones, read and at
            // the cloud, and its end with the figures.
            const bool whole = !merged && !weld.ends[0].withoutFigures && weld.rows == read &&
                               isEverySampleOf(read, answered) && answered >= length - samplesMissedAtTheEdges();
            const LinkFate fate = merged ? LinkFate::Merged : whole ? LinkFate::Whole : LinkFate::CutShort;
            figures.add(index, fate, std::max(read, 0), answered);
            char line[200];
            std::snprintf(line, sizeof line, "  weld %d (%d samples, %d A): %s, %d rows, %d read, %d answered, %s end",
                          index + 1, length, amps, linkFateName(fate), weld.rows, read, answered,
                          weld.ends.empty() ? "no" : weld.ends[0].withoutFigures ? "an id-only" : "a full");
            lines.emplace(index, line + (merges.empty() ? std::string() : "; " + merges) + "\n");
        }
        for (int index = first; index <= last; ++index) {
            if (!figures.fates(index).empty()) continue;
            const int answered = index < static_cast<int>(made.size()) ? made[index] : 0;
            char line[160];
            std::snprintf(line, sizeof line, "  weld %d (%d samples): lost, %d status reads answered by the machine\n",
                          index + 1, static_cast<int>(machineWeld.samplesOf(static_cast<uint64_t>(index))), answered);
            lines.emplace(index, line);
        }
        figures.print(scenario, *machineRelay);
        for (const auto& [index, line] : lines) {
            std::printf("%s%s", index < first || index > last ? "  not counted:" : "", line.c_str());
        }
        std::fflush(stdout);
        return figures;
    }
};

TEST_F(CloudMachineLinkTest, OutagesMidWeldCutThatWeldShortAndTheNextArrivesOnItsOwn) {
    const MachineLinkPlan plan = outagePlan();
    int first = 0, last = 0;
    ASSERT_NO_FATAL_FAILURE(runOutages(plan, first, last));

    const LinkFigures figures = tally(plan, "3 s outages mid-weld", first, last);
    expectOutageFates(figures, first, last, "the cloud");
}

TEST_F(CloudMachineLinkTest, AWeldCutByAnOutageEndsWithItsRecordOnTheLinksReturn) {
    const MachineLinkPlan plan = afterArcOffPlan();
    int first = 0, last = 0;
    std::vector<OutageEnd> ends;
    ASSERT_NO_FATAL_FAILURE(
        runOutages(plan, first, last, awaitCutWeldEnd(system, "weld_trigger_end", bound(1500ms), ends)));

    const LinkFigures figures = tally(plan, "3 s outages ending after the arc", first, last);
    printOutageEnds(ends);
    for (const OutageEnd& end : ends) {
        EXPECT_GE(end.afterReturnS, 0) << "a cut weld's end did not come within 1.5 s of the link's return";
        if (end.payload) expectTheRecordsFigures(end.payload.get());
    }
    expectOutageFates(figures, first, last, "the cloud");
}

TEST_F(CloudMachineLinkTest, EveryWeldReadArrivesOnItsOwnThroughOutagesThatLoseTheMachine) {
    const MachineLinkPlan plan = machineLossPlan();
    int first = 0, last = 0;
    ASSERT_NO_FATAL_FAILURE(runOutages(plan, first, last));

    const LinkFigures figures = tally(plan, "6 s outages mid-weld", first, last);
    const std::vector<int> answered = machineWeldSamples(system.program("machine_simulator").stdoutText());
    expectEveryWeldReadOnce(figures, answered, first, last, "the cloud");
}

TEST_F(CloudMachineLinkTest, TenPercentOfTheDatagramsLostCostsNoWeld) {
    const MachineLinkPlan plan = lossPlan();
    ASSERT_NO_FATAL_FAILURE(startCloudOnRelay(plan));
    const int first = firstWeldAfter(moduleBackAt(0), 0ms);
    const int last = first + plan.welds - 1;
    loseThrough(plan, last);
    ASSERT_NO_FATAL_FAILURE(drainThrough(last));

    const LinkFigures figures = tally(plan, "10% of the datagrams lost", first, last);
    expectEachOnceButOneUnread(figures, first, last, "the cloud");
}

TEST_F(CloudMachineLinkTest, TenPercentLostFromTheModulesStartCostsNoWeldBegunOnceItIsReady) {
    const MachineLinkPlan plan = lossFromStartPlan();
    ASSERT_NO_FATAL_FAILURE(startCloudOnRelay(plan));
    const int first = firstWeldAfter(std::chrono::system_clock::now(), 0ms);  // the module is ready
    const int last = first + plan.welds - 1;
    loseThrough(plan, last);
    ASSERT_NO_FATAL_FAILURE(drainThrough(last));

    const LinkFigures figures = tally(plan, "10% of the datagrams lost from the module's start", first, last);
    expectEachOnceButOneUnread(figures, first, last, "the cloud");
}

}  // namespace
}  // namespace Kelvane::test
