/*
 * Checks the shared queries of a container: process lookup, activity, uptime and timestamps,
 * product model, table refresh delay, and token fields with their scaling. The queries combine the
 * container's cached data, with its validity flags and counters, and the tables of the machine's
 * node. The tests therefore change one side at a time and watch which answer falls back to its
 * neutral value. The last test uses a container that has no node.
 */
#include "KelvaneDas/KelvaneDasCommon.h"

#include <gtest/gtest.h>

#include "KelvaneDasRig.h"

namespace Kelvane::test {
namespace {

using KelvaneDasApi::KelvaneDasCommon;
using KelvaneDasApi::KelvaneDasData;

class KelvaneDasCommonTest : public ::testing::Test {
  protected:
    // The two references below point into this rig's container, so the rig has to be declared
    // first.
    KelvaneDasRig rig;
    KelvaneDasCommon& common = rig.das.mCommon;
    KelvaneDasData& data = rig.das.mData;
};

// The key is the process together with the synergic flag: 4642 is found at 0 without it and at 1
// with it. Index 5, one past the last entry, means not found, and reading that entry fails.
TEST_F(KelvaneDasCommonTest, ProcessTable) {
    struct Row {
        uint16_t process;
        bool synergic;
        uint32_t index;
    };
    for (const Row& row : {Row{4642, false, 0}, Row{4642, true, 1}, Row{4645, true, 2}, Row{4659, true, 3},
                           Row{4663, true, 4}, Row{4645, false, 5}, Row{4620, true, 5}}) {
        EXPECT_EQ(KelvaneDasCommon::GetProcessInformationIndex(row.process, row.synergic), row.index)
            << row.process << " " << row.synergic;
    }
    KelvaneDasApi::ProcessInformation information{};
    ASSERT_TRUE(KelvaneDasCommon::GetProcessInformation(3, information));
    EXPECT_EQ(information.mProcessID, 4659);
    EXPECT_EQ(information.mGroupID, 4367);
    EXPECT_TRUE(information.mSynergic);
    EXPECT_FALSE(KelvaneDasCommon::GetProcessInformation(5, information));
}

TEST_F(KelvaneDasCommonTest, ActivityComesFromTheStatusFlags) {
    struct Row {
        uint16_t status1;
        uint16_t status2;
        bool active;
        bool recent;
    };
    // Bits 0x0002 and 0x8000 of the first word each make the machine active. Bit 0x0040 of the
    // second word counts only when recent activity is asked for. The last row sets every other bit
    // of the second word and several of the first, and none of them counts.
    for (const Row& row : {Row{0x0001, 0x0000, false, false}, Row{0x0002, 0, true, true}, Row{0x8000, 0, true, true},
                           Row{0x0001, 0x0040, false, true}, Row{0x0FE5, 0xFFBF, false, false}}) {
        DAS_DATA_STATUS_T status = idlePowerSourceStatus();
        status.Status1Flags = row.status1;
        status.Status2Flags = row.status2;
        rig.setStatus(status);
        EXPECT_EQ(common.MachineIsActive(false), row.active) << std::hex << row.status1;
        EXPECT_EQ(common.MachineIsActive(true), row.recent) << std::hex << row.status1;
    }
    data.mStatusIsValid = false;
    EXPECT_FALSE(common.MachineIsActive(true));
}

TEST_F(KelvaneDasCommonTest, UptimeAndTimeStampAre64Bit) {
    // 1083 holds the high word and 1082 the low word: 0x00010002 is 65538 ms.
    const AD_SYS_TABLE_CONSTANT_T uptime[] = {{1083, 0x0001}, {1082, 0x0002}};
    rig.host.node().SetConfigConstantArray(uptime, 2);
    EXPECT_EQ(common.GetKelvaneVirnTableTime(), 0x00010002u);
    data.mStatusRolloverCounter = 2;
    // The rollover counter forms the upper 32 bits of the milliseconds, and the sum is then scaled
    // to microseconds: (2 * 2^32 + 65538) * 1000 = 8590000130000.
    const uint64_t uptime1us = ((uint64_t{2} << 32) + 0x00010002u) * 1000;
    EXPECT_EQ(common.GetStatusUptime(), uptime1us);
    data.mZeroTime1us = 1700000000000000ull;
    // Not before the time table has been refreshed once.
    EXPECT_EQ(common.GetStatusTimestamp(), 0u);
    data.mRefreshVirnCount = 1;
    EXPECT_EQ(common.GetStatusTimestamp(), 1700000000000000ull + uptime1us);
}

TEST_F(KelvaneDasCommonTest, ProductModelIndexComesFromTheStatusTable) {
    DasApi::DasDataNode& node = rig.host.node();
    const AD_TABLE8_T table = node.GetNodeConfig().Index.StatusTable;
    const AD_FIELD8_T field = node.GetConfigTableFieldIndex(table, 1079);
    ASSERT_NE(field, 255);
    const DAS_DATA_VALUE16_T model{7, 0};
    // The model is written into the node's data set, in the field for token 1079 of its status
    // table, where the query has to find it.
    ASSERT_EQ(node.GetDataSet().SetValue16(&model, table, 0, field), DAS_RESULT_NONE);
    EXPECT_EQ(common.FindProductModelIndex(), 7);
    data.mConfiguration.StatusTable = 255;
    EXPECT_EQ(common.FindProductModelIndex(), 65535);
    // Puts the table back, so that the next 65535 comes from the invalid configuration alone.
    data.mConfiguration.StatusTable = table;
    data.mConfigurationIsValid = false;
    EXPECT_EQ(common.FindProductModelIndex(), 65535);
    EXPECT_FALSE(common.RequestStatusRefresh());
}

TEST_F(KelvaneDasCommonTest, DelayTableRefreshHoldsAndReleasesTheTableBits) {
    common.DelayTableRefresh(150);
    // A delay holds all 18 table bits; a delay of 0 releases only bits 7 to 12 (0x1F80), which
    // leaves 0x3E07F held.
    EXPECT_EQ(rig.host.host().GetDelayedFlags(), 0x3FFFFu);
    common.DelayTableRefresh(0);
    EXPECT_EQ(rig.host.host().GetDelayedFlags(), 0x3FFFFu & ~0x1F80u);
}

TEST_F(KelvaneDasCommonTest, TokenFieldConfigurationAndScaling) {
    // The preset table's "Current" field: unit 1, alternate unit 512 (none).
    KelvaneApi::TokenFieldConfiguration field;
    // A marker value: a successful lookup replaces it with the token, and a failed one has to
    // clear it to 0.
    field.TokenID = 99;
    ASSERT_TRUE(common.GetTokenFieldConfiguration(field, 1286, 1601, 0));
    EXPECT_EQ(field.TokenID, 1601);
    EXPECT_EQ(field.Minimum, 50);
    EXPECT_EQ(field.Maximum, 5000);
    EXPECT_EQ(field.Default, 1000);
    const AD_SYS_TABLE_UNIT_T* unit = rig.host.node().GetConfigUnit(1);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(field.Unit.UnitID, unit->UnitID);
    EXPECT_EQ(field.Unit.Divisor, unit->Divisor);
    EXPECT_EQ(field.AltUnit.UnitID, 0);
    EXPECT_DOUBLE_EQ(common.GetScaledValue(1234, field, false),
                     DasApi::DasDataNode::GetScaledValue(unit, 1234, true));

    field.TokenID = 99;
    EXPECT_FALSE(common.GetTokenFieldConfiguration(field, 1286, 4711, 0));
    EXPECT_EQ(field.TokenID, 0);
    // The token exists, but not under this table, so the lookup fails on the table.
    EXPECT_FALSE(common.GetTokenFieldConfiguration(field, 4711, 1601, 0));
}

TEST_F(KelvaneDasCommonTest, QueriesOfAMissingNodeGiveTheirNeutralValue) {
    ScriptedMachine machine;
    KelvaneDasApi::KelvaneDas nowhere(5, machine);
    KelvaneDasCommon& none = nowhere.mCommon;
    // Both marks are set by hand so that the neutral answers below come from the missing node and
    // not from an earlier check of the container's own data.
    nowhere.mData.mConfigurationIsValid = true;
    nowhere.mData.mRefreshVirnCount = 1;
    // Token queries give back the default passed by the caller, so a caller can choose a value
    // that it recognises as missing.
    EXPECT_EQ(none.GetProductTokenValue(1082, 0x12345678), 0x12345678u);
    EXPECT_DOUBLE_EQ(none.GetProductTokenNumber(1082, 2.5), 2.5);
    EXPECT_EQ(none.GetTableTokenValue(0, 1079, 0, 77), 77u);
    EXPECT_EQ(none.FindProductModelIndex(), 65535);
    EXPECT_FALSE(none.RequestTableRefresh(0, true));
    EXPECT_FALSE(none.MachineIsConnected());
    EXPECT_FALSE(none.MachineIsProcessing(true));
    KelvaneApi::TokenFieldConfiguration field;
    EXPECT_FALSE(none.GetTokenFieldConfiguration(field, 1286, 1601, 0));
    EXPECT_DOUBLE_EQ(none.GetScaledValue(5, field, false), 0.0);
    EXPECT_EQ(none.GetStatusTimestamp(), 0u);
}

}  // namespace
}  // namespace Kelvane::test
