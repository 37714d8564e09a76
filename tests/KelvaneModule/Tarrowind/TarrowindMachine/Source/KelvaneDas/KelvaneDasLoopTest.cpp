// The container against the simulated machine on the fake clock: its host actions travel the
// host, the engine, the loop and the router to the simulated power source, which acts on them, and
// the container follows the machine's mode as the power source reports it.
#include "KelvaneDas/KelvaneDas.h"

#include <gtest/gtest.h>

#include "DasNodeRig.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"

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
};

DasNodeDescription describedPowerSource() {
    DasNodeDescription node;
    node.self = powerSourceDescription();
    node.information = {{1545, "ASSET"}, {1548, "SN 0042"}};
    node.self.infoCount = 2;
    return node;
}

class KelvaneDasLoopTest : public ::testing::Test {
  protected:
    KelvaneDasLoopTest() : rig(describedPowerSource(), 3), das(1, machine) {
        sDas = &das;
        SetDasEventSignalFunction([](AN_LS_ID_T id, uint8_t event, uint16_t value) {
            if (sDas != nullptr && id == DasNodeRig::kNode) sDas->SignalEvent(event, value);
        });
        PowerSourceRole& power = rig.role();
        setPowerSourceStatusToken(power, 1024, 0x0001);
        setPowerSourceStatusToken(power, 1040, 1);
        setPowerSourceStatusToken(power, 1044, 4097);
        setPowerSourceStatusToken(power, 1045, 1);
        setPowerSourceStatusToken(power, 1048, 4);
        setPowerSourceStatusToken(power, 1046, 1);
    }
    ~KelvaneDasLoopTest() override {
        SetDasEventSignalFunction(nullptr);
        sDas = nullptr;
    }

    DasApi::DasDataNode* node() const { return DasApi::DasData::sInstance.GetSystemNode(1, 0); }
    // Passes (with a container update each) until `until` holds, at most `milliseconds`.
    bool run(uint32_t milliseconds, const std::function<bool()>& until) {
        return rig.rig().run(milliseconds, [&] {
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
        for (const auto& frame : rig.commands) {
            if (frame.size() >= 8 && frame[3] == 32 && (frame[4] | frame[5] << 8) == actionId) out.push_back(frame);
        }
        return out;
    }

    DasNodeRig rig;
    StatusMachine machine;
    KelvaneDasApi::KelvaneDas das;
    static inline KelvaneDasApi::KelvaneDas* sDas = nullptr;
};

TEST_F(KelvaneDasLoopTest, SelectMemoryReachesThePowerSource) {
    ASSERT_TRUE(rig.joined());
    ASSERT_TRUE(connect());
    uint32_t serial = 0;
    ASSERT_EQ(das.mHostAction.RequestSelectMemoryAction(3, serial), DAS_RESULT_PENDING);
    ASSERT_TRUE(run(3000, [&] { return !das.mHostAction.HostActionIsActive(serial); }));
    EXPECT_EQ(das.mHostAction.GetHostActionResult(serial), DAS_RESULT_DONE);
    const auto sent = actionCommands(5385);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][6] | sent[0][7] << 8, 3);
    EXPECT_EQ(powerSourceStatusToken(rig.role(), 1045), 3);
    EXPECT_TRUE(run(5000, [&] { return node()->GetNodeStatus()->ActiveMemorySlot == 3; }));
}

TEST_F(KelvaneDasLoopTest, RequestedSetupFromServiceLeavesServiceThenEntersSetup) {
    setPowerSourceStatusToken(rig.role(), 1044, 4104);
    ASSERT_TRUE(rig.joined());
    ASSERT_TRUE(connect());
    ASSERT_EQ(machine.GetMachineMode(true), KelvaneMachineCommon::eMachineModeService);
    machine.mRequestedMachineMode = KelvaneMachineCommon::eMachineModeSetup;
    ASSERT_TRUE(run(10000, [&] { return machine.mRequestedMachineMode == KelvaneMachineCommon::eMachineModeNone; }));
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
    ASSERT_TRUE(rig.joined());
    setPowerSourceStatusToken(rig.role(), 1044, 4104);
    ASSERT_TRUE(connect());
    uint32_t serial = 0;
    EXPECT_EQ(das.mHostAction.RequestSetupModeAction(true, serial), 89);
    setPowerSourceStatusToken(rig.role(), 1044, 4097);
    ASSERT_TRUE(run(5000, [&] { return node()->GetNodeStatus()->ModeID == 4097; }));
    EXPECT_EQ(das.mHostAction.RequestSetupModeAction(false, serial), DAS_RESULT_DONE);
    EXPECT_TRUE(actionCommands(5382).empty());

    ASSERT_EQ(das.mHostAction.RequestInfoTextAction(1545, "ABCDEFGHIJKLMNOPQRST", serial), DAS_RESULT_PENDING);
    ASSERT_TRUE(run(3000, [&] { return !das.mHostAction.HostActionIsActive(serial); }));
    EXPECT_EQ(das.mHostAction.GetHostActionResult(serial), DAS_RESULT_DONE);
    EXPECT_EQ(rig.role().node->information[0].second, "ABCDEFGHIJKLMNOP");
}

}  // namespace
}  // namespace Kelvane::test
