/*
 * Checks how a fault number becomes a blink count and a symbol ID, and how the health light groups
 * its blinks. Both tests run the node on a fake clock, so the mode changes and the light's phases
 * advance only as the rig runs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MainSystem/MainMode.h"
#include "MainSystem/MainStatus.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

TEST(MainMode, FaultBlinksItsHundredsAndNamesItsSymbol) {
    NodeRig rig(false);
    rig.run(200);
    SetMainModeFault(4321, 0x10, false);
    rig.run(2);
    EXPECT_EQ(GetMainModeIndex(), MAIN_MODE_FAULT);
    uint16_t on, off, blinks;
    GetMainModeHealth(&on, &off, &blinks);
    EXPECT_EQ(on, 500);
    EXPECT_EQ(off, 1000);
    EXPECT_EQ(blinks, 43);
    // Argument 0 asks for the current fault: 4321 / 100 = 43, and 2561 + 43 = 2604. Other
    // arguments are fault numbers themselves, with the hundreds capped at 254.
    EXPECT_EQ(GetMainModeFaultID(0), 2604);
    EXPECT_EQ(GetMainModeFaultID(99), 2561);
    EXPECT_EQ(GetMainModeFaultID(65000), 2561 + 254);
    SetMainModeFault(0, 0, false);
    // With no fault set the ID is 2560, one below the range for faults.
    EXPECT_EQ(GetMainModeFaultID(0), 2560);
    rig.run(2);
    EXPECT_EQ(GetMainModeIndex(), MAIN_MODE_SYSTEM);
    EXPECT_FALSE(RequestMainMode(MAIN_MODE_READY));
}

TEST(MainMode, HealthPatternGroupsItsBlinks) {
    NodeRig rig(false);
    ASSERT_TRUE(rig.run(200, [] { return GetMainModeIndex() == MAIN_MODE_SYSTEM; }));
    // The system pattern: 30 ms on, 270 ms off, and after every second blink an off phase of
    // 2 x (30 + 270) ms.
    std::vector<uint64_t> onsets;
    bool wasOn = MainModeHealthIsOn();
    rig.run(4000, [&] {
        const bool on = MainModeHealthIsOn();
        if (on && !wasOn) {
            onsets.push_back(rig.clock.elapsed1us() / 1000);
        }
        wasOn = on;
        // Returning false keeps the run going for the full 4000 ms.
        return false;
    });
    ASSERT_GE(onsets.size(), 6u);
    for (size_t i = 2; i < onsets.size(); i++) {
        const uint64_t gap = onsets[i] - onsets[i - 1];
        const uint64_t previous = onsets[i - 1] - onsets[i - 2];
        // Onsets are 30 + 270 = 300 ms apart within a pair and 30 + 600 = 630 ms apart between
        // pairs, so the gaps must alternate, whichever comes first.
        EXPECT_TRUE((gap == 300 && previous == 630) || (gap == 630 && previous == 300))
            << gap << " " << previous << " at " << i;
    }
}

}  // namespace
