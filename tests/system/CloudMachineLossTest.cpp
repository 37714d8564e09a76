// Cloud mode with the machine lost in the middle of a weld and back while it still welds: the
// simulated machine stops answering (its process is held) for longer than the module's router
// bound, then goes on with the weld it was in. The module ends the weld it was streaming when the
// machine is lost; the rest of the machine's weld comes as a weld of its own, and the next weld is
// whole. No weld is split by, or ended with, the returned machine's record of its previous weld:
// every weld at the cloud has one start and one end, the end's arc time is that of its own rows,
// and no weld has rows of another time.

#include <algorithm>
#include <map>

#include "CloudWeldKills.h"

namespace Kelvane::test {
namespace {

// A ten-second weld, then another 13 s after the first began.
constexpr int kLongWeldSamples = 100;
constexpr double kLongEveryS = 13;
// The module gives the machine up after 5 s without its router.
constexpr auto kLinkCut = 6500ms;
constexpr auto kCutIntoWeld = 1500ms;

class CloudMachineLossTest : public CloudWeldKills {};

TEST_F(CloudMachineLossTest, AMachineLostAndBackMidWeldNeitherSplitsNorEndsAWeldByItsOldRecord) {
    startBus(false, {"sink_status", "data_status", "power_source_connection", "weld_trigger_start",
                     "weld_trace_data", "weld_trigger_end"});
    startRepository();
    startHal();
    startVirn();
    startMachine(kFirstWeldS, kLongEveryS, kLongWeldSamples);
    startModule();

    // The first weld the module streams from its start is cut.
    const int cut = firstWeldAfter(moduleBackAt(0), 0ms);
    std::this_thread::sleep_until(machineWeldBegins(cut) + kCutIntoWeld);
    const size_t connections = system.bus().count("power_source_connection");
    const WallTime heldAt = std::chrono::system_clock::now();
    ASSERT_TRUE(system.pause("machine_simulator"));
    std::this_thread::sleep_for(kLinkCut);
    ASSERT_TRUE(system.resume("machine_simulator"));
    EXPECT_TRUE(system.bus().waitFor(
        "power_source_connection",
        [](const cJSON* p) { return cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(p, "isConnected")); },
        bound(3s), connections))
        << "the module did not give the machine up while it was gone";

    // The next weld ends; the machine stops, and the cloud gets what the repository held.
    std::this_thread::sleep_until(machineWeldBegins(cut + 1) +
                                  std::chrono::milliseconds(kLongWeldSamples * 100) + 1s);
    stopMachineAndEmptyTheStore();
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(waitUntil([&] { return endedThrough(cut + 1); }, bound(30s))) << system.outputs();

    const std::string machineOutput = system.program("machine_simulator").stdoutText();
    const std::vector<int> made = machineWeldSamples(machineOutput);
    ASSERT_EQ(made.size(), static_cast<size_t>(cut + 2));
    std::string problems;
    const auto welds = cloudWelds(cloud.requestsTo("/json/direct"), &problems);
    EXPECT_EQ(problems, "");
    std::map<int, std::vector<std::pair<WallTime, const CloudWeld*>>> byMachineWeld;
    for (const auto& [id, weld] : welds) {
        SCOPED_TRACE("weld id " + id);
        ASSERT_EQ(weld.starts.size(), 1u);
        ASSERT_EQ(weld.ends.size(), 1u);
        const CloudWeld::End& end = weld.ends[0];
        const int index = weldAt(weld.starts[0]);
        ASSERT_TRUE(index >= 0 && index <= cut + 1) << index;
        byMachineWeld[index].push_back({weld.starts[0], &weld});
        for (WallTime time : weld.traces) {
            EXPECT_EQ(weldAt(time), index) << "rows of another weld";
        }
        EXPECT_GE(weld.starts[0], machineWeldBegins(index) - kWindowLead);
        if (!end.withoutFigures) {
            EXPECT_EQ(weldAt(end.time), index) << "the end of another weld";
            // The end's arc time covers the rows streamed (but for samples the module could not
            // read in time) and no more than the machine's weld.
            EXPECT_GE(end.arcSeconds, 0.1 * (weld.rows - lateAnswersAllowed(kLongWeldSamples)) - 0.05);
            EXPECT_LE(end.arcSeconds, 0.1 * kLongWeldSamples + 0.05);
        }
        const auto began =
            std::chrono::duration_cast<std::chrono::milliseconds>(weld.starts[0] - machineWeldBegins(index));
        std::printf("machine weld %d: at the cloud from %.1f s into it, %d rows, %s end%s\n", index + 1,
                    static_cast<double>(began.count()) / 1000, weld.rows,
                    end.withoutFigures ? "an id-only" : "its own",
                    end.withoutFigures ? "" : (" (arc " + std::to_string(end.arcSeconds) + " s)").c_str());
    }
    std::fflush(stdout);

    // The machine's first weld: what the module streamed before the loss, ended then; what it
    // streamed after the return, if anything, as a weld of its own that cannot hold more than the
    // rest of the weld.
    for (auto& [index, parts] : byMachineWeld) {
        std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    const auto& first = byMachineWeld[cut];
    ASSERT_FALSE(first.empty()) << "the weld cut by the loss did not arrive";
    ASSERT_LE(first.size(), 2u);
    const CloudWeld& beforeLoss = *first.front().second;
    const auto cutAt = kCutIntoWeld + 200ms;
    EXPECT_LE(beforeLoss.rows, cutAt / 100ms) << "rows after the loss in the weld it ended";
    // Ended by the module when it gave the machine up: the time of what it streamed.
    EXPECT_FALSE(beforeLoss.ends[0].withoutFigures);
    EXPECT_NEAR(beforeLoss.ends[0].arcSeconds, 0.1 * beforeLoss.rows, 0.15);
    if (first.size() == 2) {
        // Streamed from the return to the end of the machine's weld, and ended then: not at
        // once by the returned machine's record of a weld before. Its rows are samples the
        // machine gave after the hold: none of the hold, and no more than the machine gave since.
        // Not the weld's time left over 100 ms: the module's status timer runs on while the
        // machine is gone, and back, it reads the machine a few times in a row until it has
        // caught up (6 samples in 36 ms were seen), each read with a new uptime a sample.
        const CloudWeld& afterReturn = *first.back().second;
        // The start's time is its first sample's, from the machine's uptime in whole
        // milliseconds, less one.
        EXPECT_GE(afterReturn.starts[0], heldAt + kLinkCut - 5ms) << "a sample of the hold";
        const std::map<int, int> beforeHold = machineWeldSamplesBeforeHolds(machineOutput);
        ASSERT_EQ(beforeHold.count(cut), 1u) << "the machine did not tell its hold";
        EXPECT_LE(afterReturn.rows, made[cut] - beforeHold.at(cut));
        EXPECT_GE(afterReturn.ends[0].time,
                  machineWeldBegins(cut) + std::chrono::milliseconds(kLongWeldSamples * 100) - 200ms);
    }
    // The next weld is whole: a row for every sample the module published of it.
    ASSERT_EQ(byMachineWeld[cut + 1].size(), 1u);
    const CloudWeld& second = *byMachineWeld[cut + 1][0].second;
    EXPECT_FALSE(second.ends[0].withoutFigures);
    const std::map<int, int> published = publishedSamples();
    ASSERT_EQ(published.count(cut + 1), 1u);
    EXPECT_EQ(second.rows, published.at(cut + 1));
    // A loaded machine reads the machine less often; this floor only says the module kept reading.
    EXPECT_GE(published.at(cut + 1), made[cut + 1] / 2);
}

}  // namespace
}  // namespace Kelvane::test
