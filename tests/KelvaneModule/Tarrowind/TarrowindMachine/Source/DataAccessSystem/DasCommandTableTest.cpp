// REFRESH and SUBMIT over a configured described node: the groups they move, the flags a refresh
// leaves, and the access modes a submit opens and closes.

#include <gtest/gtest.h>

#include <vector>

#include "DasNodeRig.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"

namespace {

using namespace Kelvane::test;

constexpr AN_LS_ID_T kNode = DasNodeRig::kNode;
constexpr uint8_t kSettings = 1;  // 10 entries of 2 fields

// "table:entry" of a group command.
std::string groupOf(const std::vector<uint8_t>& frame) {
    // Byte 3 is the command, byte 4 the table, and bytes 6 and 7 the entry with the low byte
    // first, so a read of entry 3 of table 1 gives "17/1:3".
    return std::to_string(frame[3]) + "/" + std::to_string(frame[4]) + ":" +
           std::to_string(frame[6] | frame[7] << 8);
}

// Each test starts on a freshly joined and configured node, with the command record emptied so
// that it holds only the frames of the test's own action.
class DasTable : public ::testing::Test {
  protected:
    void SetUp() override {
        DasNodeDescription node = smallDasNode();
        // Table 0 gets a mode other than the 451 of the settings table, so a submit of both has to
        // change modes between them.
        node.self.tables[0].accessId = 453;
        rig.emplace(node);
        ASSERT_TRUE(rig->joined());
        ASSERT_EQ(rig->run(DAS_ACTION_CONFIG), DAS_RESULT_DONE);
        rig->commands.clear();
    }
    DAS_DATA_VALUE16_T value(uint8_t table, uint16_t entry, uint8_t field) {
        // EXPECT is used because ASSERT cannot return from a function with a result; a failed read
        // hands back the zeroed value.
        DAS_DATA_VALUE16_T v{};
        EXPECT_EQ(GetDasValue16(kNode, &v, table, entry, field), 0);
        return v;
    }
    // Optional because the rig needs the node description that SetUp prepares first.
    std::optional<DasNodeRig> rig;
};

TEST_F(DasTable, ARefreshSkipsTheRestOfATableTheNodeEndsEarly) {
    // The node now holds entries 0 to 2 only, while the configuration still says 10.
    rig->node().entryLimits[kSettings] = 3;
    rig->role().values[PowerSourceRole::key(kSettings, 2, 1)] = 2222;
    rig->role().values[PowerSourceRole::key(0, 0, 3)] = 7;
    DAS_ACTION_ARG_T list = dasTableList({kSettings, 0}, 0, 0);
    ASSERT_EQ(rig->run(DAS_ACTION_REFRESH, &list), DAS_RESULT_DONE);
    std::vector<std::string> groups;
    for (const auto& frame : rig->commands) groups.push_back(groupOf(frame));
    // The groups follow the order of the list, table 1 before table 0. The request for entry 3 is
    // the one that finds the end, so entries 4 to 9 are not asked for.
    EXPECT_EQ(groups, (std::vector<std::string>{"17/1:0", "17/1:1", "17/1:2", "17/1:3", "17/0:0"}));
    EXPECT_EQ(value(kSettings, 2, 1).Value, 2222);
    EXPECT_EQ(value(0, 0, 3).Value, 7);
    // Entries the node does not hold keep their defaults.
    EXPECT_EQ(value(kSettings, 5, 0).Value, 1000);
}

TEST_F(DasTable, ARefreshMarksWhatTheNodeChangedUnderAShownValue) {
    // Bit 0 marks a shown value, bit 2 one being edited, and bit 4 is what the refresh leaves.
    // Only a value shown, not edited and really changed gets bit 4; bits 0 and 2 are gone
    // afterwards in every case.
    struct Case {
        const char* name;
        DAS_DATA_FLAGS_T before;
        value16_t nodeValue;
        DAS_DATA_FLAGS_T after;
    } cases[] = {
        {"shown and changed", 0x01, 1500, 0x10},
        {"shown and unchanged", 0x01, 1000, 0x00},
        {"being edited and changed", 0x05, 1500, 0x00},
        {"not shown and changed", 0x00, 1500, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DAS_DATA_VALUE16_T stored{1000, c.before};
        ASSERT_EQ(SetDasValue16(kNode, &stored, kSettings, 4, 0), 0);
        // The second argument sets bits and the third clears them: bit 3 comes off after the
        // store, so the refresh meets the value without it.
        ASSERT_EQ(SetDasValueFlags(kNode, 0, 0x08, kSettings, 4, 0), 0);
        rig->role().values[PowerSourceRole::key(kSettings, 4, 0)] = c.nodeValue;
        // Every value without bit 1; the table is not defaulted first.
        DAS_ACTION_ARG_T list = dasTableList({kSettings}, 0x02, 0);
        ASSERT_EQ(rig->run(DAS_ACTION_REFRESH, &list), DAS_RESULT_DONE);
        EXPECT_EQ(value(kSettings, 4, 0).Value, c.nodeValue);
        EXPECT_EQ(value(kSettings, 4, 0).Flags, c.after);
    }
}

TEST_F(DasTable, ARefreshReadsOnlyWhatIsAskedFor) {
    ASSERT_EQ(SetDasValueFlags(kNode, 0x20, 0, kSettings, 7, 1), 0);
    // The mask and the wanted bits are both 0x20, which selects only marked values. One marked
    // field is enough to read its whole group, hence a single command for entry 7.
    DAS_ACTION_ARG_T list = dasTableList({kSettings}, 0x20, 0x20);
    ASSERT_EQ(rig->run(DAS_ACTION_REFRESH, &list), DAS_RESULT_DONE);
    ASSERT_EQ(rig->commands.size(), 1u);
    EXPECT_EQ(groupOf(rig->commands[0]), "17/1:7");
    // The mark goes with the read.
    EXPECT_EQ(value(kSettings, 7, 1).Flags & 0x20, 0);
}

TEST_F(DasTable, ASubmitOpensEachTablesAccessModeAndClosesItOnce) {
    // Only field 0 is changed; field 1 keeps its default of 1800, which line by line shows that a
    // submit writes whole groups.
    for (uint16_t entry = 0; entry < 10; ++entry) {
        const DAS_DATA_VALUE16_T v{static_cast<value16_t>(100 + entry), 0};
        ASSERT_EQ(SetDasValue16(kNode, &v, kSettings, entry, 0), 0);
    }
    DAS_ACTION_ARG_T list = dasTableList({kSettings, 0}, 0x02, 0);
    ASSERT_EQ(rig->run(DAS_ACTION_SUBMIT, &list), DAS_RESULT_DONE);
    std::vector<std::string> sent;
    for (const auto& frame : rig->commands) {
        // Command 32 carries its action number in bytes 4 and 5 and the access mode in bytes 6 and
        // 7.
        sent.push_back(frame[3] == 32 ? "access " + std::to_string(frame[6] | frame[7] << 8)
                                      : groupOf(frame));
    }
    // Modes change directly from 451 to 453 without a 448 in between; 448 is sent once, after the
    // last table.
    std::vector<std::string> expected = {"access 451"};
    for (int entry = 0; entry < 10; ++entry) expected.push_back("19/1:" + std::to_string(entry));
    expected.insert(expected.end(), {"access 453", "19/0:0", "access 448"});
    EXPECT_EQ(sent, expected);
    // Frame 0 opens the mode, so frame 1 is the first group: 4 bytes of header, 4 of group address
    // and two 16-bit fields, 12 in all.
    EXPECT_EQ(rig->commands[1].size(), 4u + 4 + 2 * 2);
    EXPECT_EQ(rig->role().values[PowerSourceRole::key(kSettings, 9, 0)], 109);
    EXPECT_EQ(rig->role().values[PowerSourceRole::key(kSettings, 9, 1)], 1800);
    EXPECT_EQ(rig->role().accessMode, 448);
}

TEST_F(DasTable, ASubmitTheNodeRefusesLeavesTheAccessModeUnknown) {
    rig->node().refusedAccess[451] = 8;
    DAS_ACTION_ARG_T list = dasTableList({kSettings}, 0x02, 0);
    EXPECT_EQ(rig->run(DAS_ACTION_SUBMIT, &list), 65 + 8);
    // The refused opening ends the submit: no group is written and no closing command follows.
    EXPECT_EQ(rig->commands.size(), 1u);
    EXPECT_EQ(rig->record()->Step.AccessID, 448);
}

TEST_F(DasTable, TheSeekSkipsMissingTablesAndEndsOnAnEmptyList) {
    DAS_ACTION_ARG_T list = dasTableList({9, kSettings}, 0x02, 0);
    DAS_ACTION_STEP_T step{};
    // Set beforehand to show that the seek leaves the mode alone, even when it runs out of groups.
    step.AccessID = 451;
    // A second argument of 1 starts from the head of the list, 0 goes on from where the step
    // stands. Table 9 is not in the node and is passed over.
    ASSERT_EQ(SeekMainSystemDasFieldGroup(rig->record(), 1, &list.Data.TableList, &step), 1);
    EXPECT_EQ(step.Index8, kSettings);
    EXPECT_EQ(step.Value32, 1u);
    EXPECT_EQ(step.Entry16, 0);
    for (uint16_t entry = 1; entry < 10; ++entry) {
        ASSERT_EQ(SeekMainSystemDasFieldGroup(rig->record(), 0, &list.Data.TableList, &step), 1);
        EXPECT_EQ(step.Entry16, entry);
    }
    EXPECT_EQ(SeekMainSystemDasFieldGroup(rig->record(), 0, &list.Data.TableList, &step), 0);
    EXPECT_EQ(step.Index8, 0);
    EXPECT_EQ(step.AccessID, 451);  // kept
    // An empty list and a null list both end the seek at once with 0.
    list.Data.TableList.TableCount = 0;
    EXPECT_EQ(SeekMainSystemDasFieldGroup(rig->record(), 1, &list.Data.TableList, &step), 0);
    EXPECT_EQ(SeekMainSystemDasFieldGroup(rig->record(), 1, nullptr, &step), 0);
}

}  // namespace
