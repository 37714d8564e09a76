// The container against the simulated machine on the fake clock: its host actions travel the
// host, the engine, the loop and the router to the simulated power source, which acts on them, and
// the container follows the machine's mode as the power source reports it.
#include <gtest/gtest.h>

#include "KelvaneDasLoopRig.h"

namespace Kelvane::test {
namespace {

using KelvaneApi::KelvaneMachineCommon;

class KelvaneDasLoopTest : public KelvaneDasLoopRig {
  protected:
    using KelvaneDasLoopRig::KelvaneDasLoopRig;
};

TEST_F(KelvaneDasLoopTest, SelectMemoryReachesThePowerSource) {
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    uint32_t serial = 0;
    ASSERT_EQ(das.mHostAction.RequestSelectMemoryAction(3, serial), DAS_RESULT_PENDING);
    ASSERT_TRUE(run(3000, [&] { return !das.mHostAction.HostActionIsActive(serial); }));
    EXPECT_EQ(das.mHostAction.GetHostActionResult(serial), DAS_RESULT_DONE);
    const auto sent = actionCommands(5385);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][6] | sent[0][7] << 8, 3);
    EXPECT_EQ(script->status.memorySlot, 3);
    EXPECT_TRUE(run(5000, [&] { return node()->GetNodeStatus()->ActiveMemorySlot == 3; }));

    // A virtual slot, once the host has nothing queued.
    ASSERT_TRUE(run(2000, [&] { return !node()->GetHost().ActionIsQueued(0); }));
    ASSERT_EQ(das.mHostAction.RequestSelectMemoryAction(64513, serial), DAS_RESULT_PENDING);
    ASSERT_TRUE(run(3000, [&] { return !das.mHostAction.HostActionIsActive(serial); }));
    EXPECT_EQ(das.mHostAction.GetHostActionResult(serial), DAS_RESULT_DONE);
    EXPECT_EQ(script->status.virtualSlot, 64513);
    ASSERT_TRUE(run(5000, [&] { return node()->GetNodeStatus()->MemoryVirtualSlot == 64513; }));
    das.mData.mStatus.Assign(*node()->GetNodeStatus());
    EXPECT_TRUE(das.mHostAction.RequestedVirtualSlotIsActive(0));
}

TEST_F(KelvaneDasLoopTest, RequestedSetupFromServiceLeavesServiceThenEntersSetup) {
    script->status.mode = 4104;
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    ASSERT_EQ(machine.GetMachineMode(true), KelvaneMachineCommon::eMachineModeService);
    machine.mRequestedMachineMode = KelvaneMachineCommon::eMachineModeSetup;
    ASSERT_TRUE(
        run(10000, [&] { return machine.mRequestedMachineMode == KelvaneMachineCommon::eMachineModeNone; }));
    EXPECT_EQ(machine.GetMachineMode(true), KelvaneMachineCommon::eMachineModeSetup);
    const auto symbols = actionCommands(5382);
    ASSERT_EQ(symbols.size(), 2u);
    // Service left (7332 cleared), then setup entered (7298 set).
    EXPECT_EQ(symbols[0][6] | symbols[0][7] << 8, 7332);
    EXPECT_EQ(symbols[0][8] | symbols[0][9] << 8, 6923);
    EXPECT_EQ(symbols[1][6] | symbols[1][7] << 8, 7298);
    EXPECT_EQ(symbols[1][8] | symbols[1][9] << 8, 6933);
}

TEST_F(KelvaneDasLoopTest, ModeAndAssetTextRequests) {
    script->status.mode = 4104;
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    uint32_t serial = 0;
    EXPECT_EQ(das.mHostAction.RequestSetupModeAction(true, serial), 89);
    script->status.mode = 4097;
    ASSERT_TRUE(run(5000, [&] { return node()->GetNodeStatus()->ModeID == 4097; }));
    EXPECT_EQ(das.mHostAction.RequestSetupModeAction(false, serial), DAS_RESULT_DONE);
    EXPECT_TRUE(actionCommands(5382).empty());
    ASSERT_TRUE(run(2000, [&] { return !node()->GetHost().ActionIsQueued(0); }));

    ASSERT_EQ(das.mHostAction.RequestInfoTextAction(1545, "ABCDEFGHIJKLMNOPQRST", serial),
              DAS_RESULT_PENDING);
    ASSERT_TRUE(run(3000, [&] { return !das.mHostAction.HostActionIsActive(serial); }));
    EXPECT_EQ(das.mHostAction.GetHostActionResult(serial), DAS_RESULT_DONE);
    EXPECT_EQ(rig.machine().powerSource().node->information.back().second, "ABCDEFGHIJKLMNOP");
}

TEST_F(KelvaneDasLoopTest, ThePartListAsksEveryNodeForItsConstants) {
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    machine.valid[KelvaneApi::KelvaneMachine::eItemPartList] = true;
    KelvaneDasApi::KelvaneDasPartList& parts = das.mPartList;
    ASSERT_TRUE(run(
        5000, [&] { return parts.GetCount(KelvaneDasApi::KelvaneDasPartList::eCountValidRefreshes) != 0; }));
    KelvaneApi::KelvaneMachinePartList list;
    ASSERT_TRUE(parts.GetPartList(list));
    ASSERT_EQ(list.mFieldEntryCount, 2u);
    // Node 0, the power source, answers with its description's constants.
    EXPECT_EQ(list.mInformationArray[0].PartNumber, 123456u);
    EXPECT_EQ(list.mInformationArray[0].PartRevision, 1091u);
    EXPECT_EQ(list.mFieldArray[0][KelvaneApi::KelvaneMachinePartList::eFieldPayloadSize].Field.ui16, 544);
    EXPECT_EQ(machine.mChangeCounter[KelvaneApi::KelvaneMachine::eItemPartList], 1u);
    EXPECT_GE(parts.GetCount(KelvaneDasApi::KelvaneDasPartList::eCountReceivedMessages), 1u);

    // A refresh asked for runs once more.
    EXPECT_TRUE(das.RequestItemRefresh(KelvaneApi::KelvaneMachine::eItemPartList));
    ASSERT_TRUE(run(
        5000, [&] { return parts.GetCount(KelvaneDasApi::KelvaneDasPartList::eCountValidRefreshes) == 2; }));
    EXPECT_EQ(machine.mChangeCounter[KelvaneApi::KelvaneMachine::eItemPartList], 2u);
}

MachineSimulator::Options crowdedMachine() {
    MachineSimulator::Options options = machineOptions();
    options.master.idCount = 40;
    return options;
}

class KelvaneDasCrowdedLoopTest : public KelvaneDasLoopTest {
  protected:
    KelvaneDasCrowdedLoopTest() : KelvaneDasLoopTest(crowdedMachine()) {}
};

TEST_F(KelvaneDasCrowdedLoopTest, ThePartListHoldsAtMost32NodesAndSilentOnesTimeOut) {
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    KelvaneDasApi::KelvaneDasPartList& parts = das.mPartList;
    ASSERT_TRUE(run(
        30000, [&] { return parts.GetCount(KelvaneDasApi::KelvaneDasPartList::eCountValidRefreshes) != 0; }));
    KelvaneApi::KelvaneMachinePartList list;
    ASSERT_TRUE(parts.GetPartList(list));
    EXPECT_EQ(list.mFieldEntryCount, 32u);
    EXPECT_EQ(list.mInformationArray[0].PartNumber, 123456u);
    // The nodes the simulated machine does not play stay silent: their fields are the defaults.
    EXPECT_GE(parts.GetCount(KelvaneDasApi::KelvaneDasPartList::eCountCommandMessageTimeouts), 29u);
    EXPECT_EQ(list.mInformationArray[31].PartNumber, 0u);
    EXPECT_EQ(list.mFieldArray[31][KelvaneApi::KelvaneMachinePartList::eFieldPayloadSize].Field.ui16, 0);
}

}  // namespace
}  // namespace Kelvane::test
