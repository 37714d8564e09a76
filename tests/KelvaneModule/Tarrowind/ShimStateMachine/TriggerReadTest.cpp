/*
 * Scripts single feedback fields on a fake machine and checks both the answer of IsTriggerPulled
 * and the line it prints for a pull.
 */
#include <gtest/gtest.h>

#include <string>

#include "KelvaneModule/Tarrowind/ShimStateMachine/TriggerRead.h"
#include "FakeMachine.h"

namespace {

TEST(TriggerReadTest, AnyFeedBitOfTheFeederWordIsAPull) {
    struct Case {
        const char* name;
        uint8_t store;
        uint16_t token;
        uint16_t word;
        bool pulled;
    };
    // The feed bits are 0x0008 to 0x0040, together 0x0078. So 0x8047 is a pull through 0x0040,
    // while 0xFF87 has every bit except those four and is none.
    const Case cases[] = {
        {"feed 1", 2, 1300, 0x0008, true},
        {"feed 2", 2, 1300, 0x0010, true},
        {"motor feed 1", 2, 1300, 0x0020, true},
        {"motor feed 2 among other bits", 2, 1300, 0x8047, true},
        {"no feed bit", 2, 1300, 0xFF87, false},
        {"zero", 2, 1300, 0x0000, false},
        {"feed bit in the base store only", 0, 1300, 0x0008, false},
        {"feed bit in another feeder word", 2, 1301, 0x0008, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KelvaneTest::FakeMachine machine;
        // This is the only field scripted, so the last two cases leave store 2, token 1300 without
        // a value.
        machine.feedback[{c.store, c.token}] = c.word;
        testing::internal::CaptureStdout();
        const bool pulled = Kelvane::IsTriggerPulled(machine);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(pulled, c.pulled);
        EXPECT_EQ(out, c.pulled ? "DETECTED TRIGGER PULL\n" : "");
    }
}

TEST(TriggerReadTest, AnExpiredStoreIsNoPull) {
    KelvaneTest::FakeMachine machine;  // no field scripted: the store's hold time ran out
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Kelvane::IsTriggerPulled(machine));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
