// The container against the simulated machine on the fake clock: its host actions travel the
// host, the engine, the loop and the router to the simulated power source, which acts on them, and
// the container follows the machine's mode as the power source reports it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "KelvaneDas/KelvaneDas.h"
#include "MainNetwork/MainNetwork.h"
#include "NodeTestRig.h"
#include "PowerSourceScript.h"

namespace Kelvane::test {
namespace {

using KelvaneApi::KelvaneMachineCommon;

// The machine's mode as the node's status gives it.
class StatusMachine : public KelvaneApi::KelvaneMachine {
  public:
    MachineModeEnum GetMachineMode(bool actual) const override {
        if (!actual) return mRequestedMachineMode;
        const DasApi::DasDataNode* node = DasApi::DasData::sInstance.GetSystemNode(1, 0);
        const DAS_DATA_STATUS_T* status = node != nullptr ? node->GetNodeStatus() : nullptr;
        if (status == nullptr) return eMachineModeNone;
        if (status->ModeID == 4110) return eMachineModeSetup;
        if (status->ModeID == 4104) return eMachineModeService;
        return eMachineModeNormal;
    }
    bool ItemDataIsValid(ItemEnum item) const override { return item < eItems && valid[item]; }

    bool valid[eItems] = {};
};

constexpr AN_LS_ID_T kNode = 0x0100;

MachineSimulator::Options machineOptions() {
    MachineSimulator::Options options;
    options.router.statusPeriod1us = 250000;
    options.master.enabled = true;
    options.master.idCount = 2;
    options.master.statusPeriod1us = 250000;
    options.powerSource.enabled = true;
    return options;
}

// The module joined to the simulated machine, node 0 of the loop link open in the model with its
// host, played by the scripted power source; the host's events go to the container.
class KelvaneDasLoopTest : public ::testing::Test {
  protected:
    explicit KelvaneDasLoopTest(const MachineSimulator::Options& options = machineOptions())
        : rig(true, options), das(1, machine) {
        sTest = this;
        usePowerSourceScript(rig.machine().powerSource(), script);
        SetDasEventSignalFunction([](AN_LS_ID_T id, uint8_t event, uint16_t value) {
            if (sTest != nullptr && id == kNode) sTest->das.SignalEvent(event, value);
        });
        SetMainSystemDasAutoConnect(1);
        // The node stack keeps at most its table's worth of nodes.
        const uint8_t nodes = std::min(options.master.idCount, AN_NODE_TABLE_SIZE);
        joined = rig.run(5000, [nodes] {
            return DasApi::DasData::sInstance.ExternalLinkIsOpen(1, 0) &&
                   MainNetworkData[1].SystemNodeCount == nodes && MainNetworkData[1].Status1ms != 0;
        });
        DAS_SERIAL_T serial = 0;
        joined = joined && DasApi::DasData::sInstance.OpenSystemNode(kNode, serial) &&
                 node()->GetHost().RequestAction(DAS_ACTION_ONLINE, nullptr, nullptr) == DAS_RESULT_DONE;
        SetMainSystemDasLogFunction([](uint8_t link, const uint8_t* frame, uint16_t size) {
            const DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(kNode);
            if (sTest == nullptr || frame == nullptr || record == nullptr || link != 1 ||
                frame != reinterpret_cast<const uint8_t*>(&record->ScratchMessage.Frame)) {
                return;
            }
            sTest->commands.emplace_back(frame, frame + 4 + size);
        });
    }
    ~KelvaneDasLoopTest() override {
        SetMainSystemDasLogFunction(nullptr);
        SetDasEventSignalFunction(nullptr);
        sTest = nullptr;
    }

    DasApi::DasDataNode* node() const { return DasApi::DasData::sInstance.GetSystemNode(1, 0); }
    // Passes (with a container update each) until `until` holds, at most `milliseconds`.
    bool run(uint32_t milliseconds, const std::function<bool()>& until) {
        return rig.run(milliseconds, [&] {
            das.Update(false);
            return until();
        });
    }
    // The host has configured the node and read its status: the container takes them, as its
    // status component does.
    bool connect() {
        const bool ready = run(10000, [&] {
            return node() != nullptr && (node()->GetNodeValidFlags() & DAS_VALID_CONFIG) != 0 &&
                   node()->GetNodeStatus() != nullptr && !node()->GetHost().AnyActionIsBusy();
        });
        if (!ready) return false;
        das.mData.mConfiguration.Assign(node()->GetNodeConfig());
        das.mData.mConfigurationIsValid = true;
        das.mData.mStatus.Assign(*node()->GetNodeStatus());
        das.mData.mStatusIsValid = true;
        return true;
    }
    std::vector<std::vector<uint8_t>> actionCommands(uint16_t actionId) const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& frame : commands) {
            if (frame.size() >= 8 && frame[3] == 32 && (frame[4] | frame[5] << 8) == actionId)
                out.push_back(frame);
        }
        return out;
    }

    NodeRig rig;
    std::shared_ptr<PowerSourceScript> script = std::make_shared<PowerSourceScript>();
    StatusMachine machine;
    KelvaneDasApi::KelvaneDas das;
    bool joined = false;
    std::vector<std::vector<uint8_t>> commands;
    static inline KelvaneDasLoopTest* sTest = nullptr;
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
