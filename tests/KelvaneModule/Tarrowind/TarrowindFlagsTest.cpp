/*
 * Drives TarrowindFlags against a fake machine, a recording publisher and a clock moved by hand.
 * Setters only note what is wanted; Update then builds the control word, writes it when it has
 * changed or the machine's read-back differs, writes the indicator word after it, and publishes
 * the replies that are due. The tests therefore follow one pattern: set, call Update, and look at
 * what the machine and the bus recorded. The first argument of Update selects PC mode or cloud
 * mode, the second forces the indicator write.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "FakeClock.h"
#include "FakeMachine.h"
#include "KelvaneLib/EventTypes.h"
#include "KelvaneModule/Tarrowind/TarrowindFlags.h"
#include "RecordingPublisher.h"

namespace {

using KelvaneApi::KelvaneMachineCommon;
using KelvaneApi::TarrowindFlags;
using std::chrono::milliseconds;

// The order of the members matters: flags takes the other three at construction and already reads
// the machine there, so they must be built before it and destroyed after it.
class TarrowindFlagsTest : public ::testing::Test {
  protected:
    KelvaneTest::FakeMachine machine;
    KelvaneTest::RecordingPublisher bus;
    KelvaneTest::FakeClock clock;
    TarrowindFlags flags{&machine, &bus, clock};
};

// The lock is 0x2000 and PC mode adds 0x0003, which makes 0x2003. The changed word brings the
// reply and the rewrite of the indicator word with it.
TEST_F(TarrowindFlagsTest, MemoryLockInPcModeIsWrittenAndRepliedOnce) {
    flags.SetSystemLockMemory(true);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(flags.Update(true, false));
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(machine.controlWrites, std::vector<uint16_t>{0x2003});
    EXPECT_EQ(machine.monitor, KelvaneMachineCommon::eSystemMonitorQuorvantine);
    ASSERT_EQ(machine.indicatorWrites.size(), 1u) << "a changed control word rewrites the indicator word";
    EXPECT_TRUE(machine.indicatorWrites[0].second);
    ASSERT_EQ(bus.messages.size(), 1u);
    EXPECT_EQ(bus.messages[0].channel, "system_lock_memory_reply");
    EXPECT_TRUE(bus.messages[0].as<Kelvane::SystemLockMemoryState>().get_Lock());
    EXPECT_NE(out.find("KelvaneModule ==== Publishing SYSTEM_LOCK_MEMORY_STATE message ====\n"),
              std::string::npos);
    EXPECT_TRUE(flags.GetIsSystemLockMemory());
    EXPECT_TRUE(flags.GetIsSystemQuorvantine());

    // Nothing was requested since, so this pass must neither write the word nor reply again.
    clock.Advance(milliseconds(10));
    EXPECT_TRUE(flags.Update(true, false));
    EXPECT_EQ(machine.controlWrites.size(), 1u);
    EXPECT_EQ(bus.messages.size(), 1u);
}

// In cloud mode the low bits 0x0003 stay out of the word, the monitor becomes Virn, and replies
// are withheld even when the setters ask for them.
TEST_F(TarrowindFlagsTest, CloudModeWritesWithoutReplies) {
    flags.SetSystemLockMemory(true);
    EXPECT_TRUE(flags.Update(false, false));
    EXPECT_EQ(machine.controlWrites, std::vector<uint16_t>{0x2000});
    EXPECT_EQ(machine.monitor, KelvaneMachineCommon::eSystemMonitorVirn);
    ASSERT_EQ(machine.indicatorWrites.size(), 1u);
    EXPECT_FALSE(machine.indicatorWrites[0].second);

    clock.Advance(milliseconds(10));
    flags.SetSystemTriggerDisable(true, false, true);
    flags.SetSystemLTDTorchEnable(true, true, true);
    EXPECT_TRUE(flags.Update(false, false));
    // The earlier lock stays in the word: 0x2000 plus 0x0340 for the left trigger and both
    // torches.
    EXPECT_EQ(machine.controlWrites.back(), 0x2340);
    EXPECT_TRUE(bus.messages.empty());
}

// The first Update writes 0x0003 with nothing requested, because PC mode alone changes the word.
// That leaves 0x1000 as the only difference in the second write.
TEST_F(TarrowindFlagsTest, LockAdjustAloneGetsNoReply) {
    EXPECT_TRUE(flags.Update(true, false));
    clock.Advance(milliseconds(10));
    flags.SetSystemLockAdjust(true);
    EXPECT_TRUE(flags.Update(true, false));
    EXPECT_EQ(machine.controlWrites, (std::vector<uint16_t>{0x0003, 0x1003}));
    EXPECT_TRUE(bus.messages.empty());
}

// A difference between the machine's word and the requested one is not acted on at once but at the
// read-back, 4000 ms after the write. The loop makes 39 steps to 3900 ms, the next step reaches
// 3999 ms with still one write, and the last millisecond brings the second.
TEST_F(TarrowindFlagsTest, MachineWordThatDiffersIsRewrittenAtTheFourSecondReadBack) {
    flags.SetSystemLockMemory(true);
    EXPECT_TRUE(flags.Update(true, false));
    // The machine keeps reporting a word without the lock.
    machine.actualControlWord = 0x0003;
    for (int ms = 100; ms < 4000; ms += 100) {
        clock.Advance(milliseconds(100));
        EXPECT_TRUE(flags.Update(true, false));
    }
    clock.Advance(milliseconds(99));
    EXPECT_TRUE(flags.Update(true, false));
    EXPECT_EQ(machine.controlWrites.size(), 1u) << "rewritten before 4000 ms";
    EXPECT_FALSE(flags.AreActualFlagsEqualToRequestedFlags());

    clock.Advance(milliseconds(1));
    EXPECT_TRUE(flags.Update(true, false));
    EXPECT_EQ(machine.controlWrites, (std::vector<uint16_t>{0x2003, 0x2003}));
    // The rewrite repeats the reply as well, so a listener can get the same lock state twice.
    ASSERT_EQ(bus.on("system_lock_memory_reply").size(), 2u);
    EXPECT_TRUE(bus.on("system_lock_memory_reply")[1].as<Kelvane::SystemLockMemoryState>().get_Lock());
}

// The last argument of both setters asks for a reply. One Update answers both requests, the
// trigger state before the torch configuration, and uses the requests up.
TEST_F(TarrowindFlagsTest, TorchRepliesAreOneShotAndOnlyWhenAsked) {
    flags.SetSystemTriggerDisable(true, false, true);
    flags.SetSystemLTDTorchEnable(false, true, true);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(flags.Update(true, false));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(bus.messages.size(), 2u);
    EXPECT_EQ(bus.messages[0].channel, "torch_disable_state");
    EXPECT_TRUE(bus.messages[0].as<Kelvane::TorchDisable>().get_DisableLeft());
    EXPECT_FALSE(bus.messages[0].as<Kelvane::TorchDisable>().get_DisableRight());
    EXPECT_EQ(bus.messages[1].channel, "ltd_torch_configuration_reply");
    EXPECT_FALSE(bus.messages[1].as<Kelvane::LtdTorchConfiguration>().get_EnabledLeft());
    EXPECT_TRUE(bus.messages[1].as<Kelvane::LtdTorchConfiguration>().get_EnabledRight());
    EXPECT_NE(out.find("KelvaneModule ==== Publishing TORCH_DISABLE_STATE message ===="), std::string::npos);
    EXPECT_NE(out.find("KelvaneModule ==== Publishing LTD_TORCH_CONFIGURATION_REPLY message ===="),
              std::string::npos);
    // With false the getter tells what was requested, with true what the machine has reported
    // back.
    EXPECT_TRUE(flags.GetIsSystemTriggerDisabledLeft(false));
    EXPECT_FALSE(flags.GetIsSystemTriggerDisabledLeft(true)) << "the machine has not sent it back";
    EXPECT_TRUE(flags.GetIsSystemLtdTorchEnabledRight());

    clock.Advance(milliseconds(10));
    // The new trigger state is taken over, but without the request it adds no message.
    flags.SetSystemTriggerDisable(false, true, false);
    EXPECT_TRUE(flags.Update(true, false));
    EXPECT_EQ(bus.messages.size(), 2u);
    EXPECT_TRUE(flags.GetIsSystemTriggerDisabledRight(false));
}

// A refused write makes Update return false and stays pending, so the next call tries it again
// without any time having to pass. The control word goes first: while it is refused, the indicator
// word is not attempted.
TEST_F(TarrowindFlagsTest, RefusedWritesAreTriedAgain) {
    machine.refuseControlWrite = true;
    EXPECT_FALSE(flags.Update(true, false));
    EXPECT_TRUE(machine.indicatorWrites.empty());
    machine.refuseControlWrite = false;
    machine.refuseIndicatorWrite = true;
    flags.SetQuorvantineNetworkIcon(TarrowindFlags::QUORVANTINE_NETWORK_ETHERNET, false);
    EXPECT_FALSE(flags.Update(true, false));
    // The old indicator word is replaced only after a successful write. Were it updated earlier,
    // the next Update would see no difference and 0x0002 would be lost.
    EXPECT_EQ(flags.oldKelvaneStatusIndicatorFlags, 0);
    machine.refuseIndicatorWrite = false;
    EXPECT_TRUE(flags.Update(true, false));
    EXPECT_EQ(machine.indicatorWrites.back(), std::make_pair(uint16_t{0x0002}, true));
    // No icon changed since the last write, so this one comes from the second argument alone.
    EXPECT_TRUE(flags.Update(true, true)) << "forced";
    EXPECT_EQ(machine.indicatorWrites.size(), 3u);
}

// Each setter works on a fresh object without a machine, so the word holds just that setter's
// bits. The network number fills the low two bits and amber adds 0x0004: number 1 with amber is
// 0x0005.
TEST_F(TarrowindFlagsTest, IndicatorIcons) {
    struct Case {
        const char* name;
        // Lambdas without a capture convert to this plain function pointer.
        void (*set)(TarrowindFlags&);
        uint16_t word;
    };
    const Case cases[] = {
        {"network 3", [](TarrowindFlags& f) { f.SetQuorvantineNetworkIcon(3, false); }, 0x0003},
        {"network 2", [](TarrowindFlags& f) { f.SetQuorvantineNetworkIcon(2, false); }, 0x0002},
        {"network amber", [](TarrowindFlags& f) { f.SetQuorvantineNetworkIcon(1, true); }, 0x0005},
        {"part arrow", [](TarrowindFlags& f) { f.SetQuorvantinePartIcon(true, false); }, 0x0008},
        {"part amber", [](TarrowindFlags& f) { f.SetQuorvantinePartIcon(true, true); }, 0x0028},
        {"trigger all", [](TarrowindFlags& f) { f.SetQuorvantineTriggerIcon(true, true, true); }, 0x01C0},
        {"operator", [](TarrowindFlags& f) { f.SetQuorvantineOperatorIcon(true, true); }, 0x0A00},
        {"cloud word", [](TarrowindFlags& f) { f.SetVirnStatusIndicatorFlags(0xBEEF); }, 0xBEEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TarrowindFlags local;
        c.set(local);
        EXPECT_EQ(local.updatedKelvaneStatusIndicatorFlags, c.word);
    }
    // The part counts as clamped with the arrow alone; amber on top of it takes that away.
    TarrowindFlags local;
    local.SetQuorvantinePartIcon(true, false);
    EXPECT_TRUE(local.GetIsQuorvantinePartClamped());
    local.SetQuorvantinePartIcon(true, true);
    EXPECT_FALSE(local.GetIsQuorvantinePartClamped());
}

// Without a machine Update returns false and the getters stay false, even for a lock that was just
// requested.
TEST(TarrowindFlagsWithoutMachineTest, NothingHappens) {
    TarrowindFlags flags;
    flags.SetSystemLockMemory(true);
    EXPECT_FALSE(flags.Update(true, false));
    EXPECT_FALSE(flags.GetIsSystemLockMemory());
    EXPECT_FALSE(flags.GetIsSystemTriggerDisabledLeft(true));
    EXPECT_FALSE(flags.AreActualFlagsEqualToRequestedFlags());
}

// The machine's state must be set before TarrowindFlags is constructed, since the constructor
// copies the monitor and the control word.
TEST(TarrowindFlagsConstructionTest, StartsFromTheMachinesMonitorAndActualWord) {
    KelvaneTest::FakeMachine machine;
    machine.monitor = KelvaneMachineCommon::eSystemMonitorQuorvantine;
    machine.actualControlWord = 0x0414;
    TarrowindFlags flags(&machine, nullptr);
    EXPECT_EQ(flags.updatedSystemMonitor, KelvaneMachineCommon::eSystemMonitorQuorvantine);
    EXPECT_EQ(flags.updatedSystemControlFlags, 0x0414);
    // No publisher: the words still go out.
    flags.SetSystemLockMemory(true);
    EXPECT_TRUE(flags.Update(true, false));
    // Bits found at the start are kept: 0x0414 with the lock 0x2000 and the PC mode bits 0x0003
    // gives 0x2417.
    EXPECT_EQ(machine.controlWrites, std::vector<uint16_t>{0x2417});
}

}  // namespace
