// The broker stopped (SIGSTOP) for half a minute while the machine welds, then going on
// (SIGCONT), as a broker stuck for a while does. KelvaneModule's weld data fill its bus socket
// long before the broker goes on; its machine link must not wait on the bus meanwhile, so the
// machine keeps it. What the bus could not take is lost, but no trace row or end of one weld
// reaches the cloud under another weld's id, and every weld begun after the broker goes on
// arrives whole (see CloudWeldKills.h for what is checked). The welds alternate in length and
// amps, so a row under the wrong id shows by its figure and its weld's count of rows.

#include <thread>

#include "CloudWeldKills.h"

namespace Kelvane::test {
namespace {

// Longer than the module's weld data take to fill its socket at this weld rate (some 25 s).
constexpr std::chrono::seconds kStall{35};
constexpr std::chrono::milliseconds kStopInto{500};

const Moment kStalled{"stopped half a second into a weld for 35 s", kStopInto};

class CloudBrokerStallTest : public CloudWeldKills {};

TEST_F(CloudBrokerStallTest, ABrokerThatHangsForAWhileMergesNoWeldsAndTheWeldsAfterItArriveWhole) {
    machineWeldLines = "amps-cycle 200,150\n";
    startCloudSystem(kEveryS, 20, {20, 12});
    const int weld = std::max(firstWeldAfter(moduleBackAt(0), 0ms),
                              firstWeldAfter(std::chrono::system_clock::now() + 200ms, kStopInto));
    std::this_thread::sleep_until(machineWeldBegins(weld) + kStopInto);
    ASSERT_TRUE(system.pause("KelvaneServer"));
    std::this_thread::sleep_for(kStall);
    ASSERT_TRUE(system.resume("KelvaneServer"));
    const std::vector<Kill> stalls{{&kStalled, weld, std::chrono::system_clock::now()}};
    // The welds of the stall and two begun after it.
    const int welds = static_cast<int>(std::chrono::duration<double>(kStall).count() / kEveryS) + 3;
    finish(stalls, welds);
    if (HasFailure()) {
        return;
    }
    std::map<int, std::vector<Fate>> fates;
    check("KelvaneServer", stalls, welds, &fates);
    EXPECT_TRUE(system.running("KelvaneModule")) << system.outputs();
    // The stall outlasted what the module's socket holds: some weld of it was lost or cut short.
    int notWhole = 0;
    for (int w = weld; machineWeldBegins(w) < stalls[0].readyAt; ++w) {
        notWhole += fates[w].size() == 1 && fates[w][0] == Fate::Whole ? 0 : 1;
    }
    EXPECT_GT(notWhole, 0) << "every weld of the stall arrived whole: the socket never filled";
}

}  // namespace
}  // namespace Kelvane::test
