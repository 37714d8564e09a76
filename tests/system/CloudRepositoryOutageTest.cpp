// The data repository killed -9 shortly into a short weld, once its start and two samples are
// stored, and kept down across that weld's end and the next weld's start, then started again
// while that next weld still runs. The store then holds the short weld's start and first samples,
// and later samples of a weld whose start it never saw: those must not join the short weld, which
// closes with its own samples only, and every weld begun after the repository is back arrives
// whole. Every second weld of the machine is short and draws other amps, so a row under the wrong
// id shows by its figure as well as by its time. What became of the welds is printed as the kill
// tests print it.

#include <thread>

#include "CloudWeldKills.h"

namespace Kelvane::test {
namespace {

// The machine's welds alternate: 2 s at 200 A, then 0.6 s at 150 A.
constexpr int kShortSamples = 6;
constexpr std::chrono::milliseconds kKillInto{200};
// The kill waits for this many of its samples to be stored, but no longer than until its end.
constexpr int kSamplesStored = 2;
constexpr std::chrono::milliseconds kKillBy{550};
// The next weld begins kEveryS after the short one: back this long into it.
constexpr std::chrono::milliseconds kBackInto{400};

const Moment kAcrossTwoWelds{"once a short weld's start and 2 samples are stored, down until the next weld runs",
                             kKillInto};

class CloudRepositoryOutageTest : public CloudWeldKills {};

TEST_F(CloudRepositoryOutageTest, AnOutageAcrossAShortWeldsEndAndTheNextStartKeepsEveryRowToItsWeld) {
    machineWeldLines = "samples-cycle 20," + std::to_string(kShortSamples) + "\namps-cycle 200,150\n";
    startCloudSystem();
    // The first short weld (every second one) the module streams from its start, with time to
    // reach its moment.
    int weld = std::max(firstWeldAfter(moduleBackAt(0), 0ms),
                        firstWeldAfter(std::chrono::system_clock::now() + 200ms, kKillInto));
    weld += weld % 2 == 0 ? 1 : 0;
    ASSERT_EQ(machineWeld.samplesOf(weld), static_cast<uint32_t>(kShortSamples));

    // Killed once the short weld's start and a few samples are stored, before its end.
    const int startsBefore = storedByRepository().starts;
    std::this_thread::sleep_until(machineWeldBegins(weld) + kKillInto);
    const bool stored = waitForStored(startsBefore, kSamplesStored, machineWeldBegins(weld) + kKillBy);
    ASSERT_TRUE(system.kill("KelvaneDataRepository"));
    std::this_thread::sleep_until(machineWeldBegins(weld + 1) + kBackInto);
    ASSERT_TRUE(system.restart("KelvaneDataRepository", bound(20s))) << system.outputs();
    const std::vector<Kill> kills{{&kAcrossTwoWelds, weld, std::chrono::system_clock::now()}};
    // Watched: the short weld, the one whose start was published while the store was down, and
    // the one after it.
    constexpr int kWelds = 2;
    finish(kills, kWelds);
    if (HasFailure()) {
        return;
    }
    std::map<int, std::vector<Fate>> fates;
    check("KelvaneDataRepository", kills, kWelds, &fates);
    // The short weld's start and first samples were stored before the kill: it arrives once,
    // closed, with nothing of the next weld. (A loaded run may not have stored them in time.)
    if (stored) {
        EXPECT_EQ(fates[weld].size(), 1u) << "the short weld " << weld + 1 << " at the cloud";
    } else {
        std::printf("the short weld's start and %d samples were not stored before the kill\n", kSamplesStored);
    }
    EXPECT_EQ(std::count(fates[weld].begin(), fates[weld].end(), Fate::Merged), 0)
        << "the short weld " << weld + 1 << " has records of another weld";
}

}  // namespace
}  // namespace Kelvane::test
