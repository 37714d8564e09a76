// The broker stopped (SIGSTOP) while the machine welds, until KelvaneModule says the bus refuses
// its weld data and a few seconds more, then going on (SIGCONT), as a broker stuck for a while
// does. The module's machine link must not wait on the bus meanwhile, so the machine keeps it.
// What the bus could not take is lost, but no trace row or end of one weld reaches the cloud
// under another weld's id, and every weld begun once the module's weld data flow again arrives
// whole (see CloudWeldKills.h for what is checked). The welds alternate in length and amps, so a
// row or an end under the wrong id shows by its figure and its weld's count of rows.
//
// The stall and the "back" are read from the module's own words, not from a fixed time: how soon
// its socket fills, and how long the broker then takes to drain what every client queued, depend
// on the host's speed.

#include <thread>

#include "KelvaneLib/SystemPaths.h"

#include "CloudWeldKills.h"

namespace Kelvane::test {
namespace {

constexpr std::chrono::milliseconds kStopInto{500};
// Refused publishes the stall goes on for once the first was refused: the welds of that time
// lose what they publish.
constexpr std::chrono::seconds kStalledOn{5};
constexpr const char* kRefused = "Weld data on the bus refused";
constexpr const char* kFlows = "Weld data on the bus flows again";

const Moment kStalled{"stopped half a second into a weld until its weld data were refused", kStopInto};

class CloudBrokerStallTest : public CloudWeldKills {
  protected:
    size_t moduleSays(const char* words) {
        const std::string said = readFile(system.file(Kelvane::kLogDir) + "KelvaneModule.log");
        size_t count = 0;
        for (size_t at = said.find(words); at != std::string::npos; at = said.find(words, at + 1)) {
            ++count;
        }
        return count;
    }

    // When the module's weld data flowed again for good: its last "flows again" came after its
    // last refusal, and a whole weld cycle (every one publishes) went by without another refusal.
    // The broker drains every client's backlog first, so the first publishes it takes can be
    // followed by more it refuses. Empty if that did not happen within `within`.
    std::optional<WallTime> flowingAgain(std::chrono::milliseconds within) {
        const auto until = std::chrono::steady_clock::now() + within;
        const auto cycle = std::chrono::microseconds(machineWeld.every1us);
        std::optional<WallTime> since;  // when the module was first seen flowing, since its last refusal
        std::chrono::steady_clock::time_point sinceSteady;
        size_t refusals = 0;
        while (std::chrono::steady_clock::now() < until) {
            const size_t refused = moduleSays(kRefused);
            const bool flowing = moduleSays(kFlows) == refused;
            if (!flowing || refused != refusals) {
                since.reset();
                refusals = refused;
            }
            if (flowing && !since) {
                since = std::chrono::system_clock::now();
                sinceSteady = std::chrono::steady_clock::now();
            }
            if (since && std::chrono::steady_clock::now() - sinceSteady >= cycle) {
                return since;
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
};

TEST_F(CloudBrokerStallTest, ABrokerThatHangsForAWhileMergesNoWeldsAndTheWeldsAfterItArriveWhole) {
    machineWeldLines = "amps-cycle 200,150\n";
    startCloudSystem(kEveryS, 20, {20, 12});
    const int weld = std::max(firstWeldAfter(moduleBackAt(0), 0ms),
                              firstWeldAfter(std::chrono::system_clock::now() + 200ms, kStopInto));
    std::this_thread::sleep_until(machineWeldBegins(weld) + kStopInto);
    ASSERT_EQ(moduleSays(kRefused), 0u) << system.outputs();
    ASSERT_TRUE(system.pause("KelvaneServer"));
    // The module's socket to the broker fills within some 25 s of welds here, later on a slower
    // host; whenever it does, the stall has struck.
    const bool refused = waitUntil([&] { return moduleSays(kRefused) > 0; }, bound(120s));
    if (refused) {
        std::this_thread::sleep_for(kStalledOn);
    }
    ASSERT_TRUE(system.resume("KelvaneServer"));
    ASSERT_TRUE(refused) << "the broker stopped, and the module's weld data were never refused\n"
                         << system.outputs();
    EXPECT_TRUE(system.running("KelvaneModule")) << system.outputs();
    const std::optional<WallTime> back = flowingAgain(bound(60s));
    ASSERT_TRUE(back) << "the module's weld data did not flow again after the broker went on\n"
                      << system.outputs();
    const std::vector<Kill> stalls{{&kStalled, weld, *back}};
    // The welds of the stall and two begun after the data flow again.
    const int welds = firstWeldAfter(*back, 0ms) + 2 - weld;
    finish(stalls, welds);
    if (HasFailure()) {
        return;
    }
    std::map<int, std::vector<Fate>> fates;
    eventPrefix = "SIGSTOP ";
    check("KelvaneServer", stalls, welds, &fates);
    EXPECT_TRUE(system.running("KelvaneModule")) << system.outputs();
    // The module refused weld data of the stall: some weld of it was lost or cut short.
    int notWhole = 0;
    for (int w = weld; machineWeldBegins(w) < stalls[0].readyAt; ++w) {
        notWhole += fates[w].size() == 1 && fates[w][0] == Fate::Whole ? 0 : 1;
    }
    EXPECT_GT(notWhole, 0) << "every weld of the stall arrived whole, though the module refused some of its data";
}

}  // namespace
}  // namespace Kelvane::test
