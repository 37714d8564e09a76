// MEMORY_LOAD, PROGRAM_LOAD, PROGRAM_LOAD_EX and PROGRAM_SAVE on the simulated power source: the
// action commands each sends, in order, and the status refreshes it asks for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DasNodeRig.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "PowerSourceDescription.h"

namespace {

using namespace Kelvane::test;

constexpr AN_LS_ID_T kNode = DasNodeRig::kNode;

// "ActionID Argument1 Argument2" of an action command.
std::string actionOf(const std::vector<uint8_t>& frame) {
    // An action command has 12 bytes: four of head, two of ActionID, two of Argument1 and four of
    // Argument2, low byte first. After the head, 02 15 C5 01 00 00 00 00 reads "5378 453 0". Other
    // frames become "command N" and fail the comparison readably; at least four bytes are needed.
    if (frame[3] != 32 || frame.size() != 12) return "command " + std::to_string(frame[3]);
    return std::to_string(frame[4] | frame[5] << 8) + " " + std::to_string(frame[6] | frame[7] << 8) + " " +
           std::to_string(frame[8] | frame[9] << 8 | frame[10] << 16 | frame[11] << 24);
}

std::vector<std::string> actionsOf(const DasNodeRig& rig) {
    std::vector<std::string> out;
    for (const auto& frame : rig.commands) out.push_back(actionOf(frame));
    return out;
}

// Global because the hook is a plain function with no state of its own; a test that counts must
// set it to zero first.
int gRefreshes = 0;

// A status refresh shows as the status table's values asking to be read; counted and cleared
// before each command, so that each answer's refresh counts once.
void countRefresh(DasNodeRig&, const std::vector<uint8_t>&) {
    DAS_DATA_VALUE16_T value{};
    // The hook looks before a command is handled, so a refresh asked for by one answer is seen at
    // the next command.
    if (GetDasValue16(kNode, &value, 0, 0, 0) == 0 && (value.Flags & 0x20) != 0) {
        ++gRefreshes;
        SetDasValueFlags(kNode, 0, 0x20, 0, 0, 0);
    }
}

// The power source, configured, with a status in force.
class DasMemory : public ::testing::Test {
  protected:
    void SetUp() override {
        DasNodeDescription node;
        node.self = powerSourceDescription();
        rig.emplace(node);
        ASSERT_TRUE(rig->joined());
        ASSERT_EQ(rig->run(DAS_ACTION_CONFIG), DAS_RESULT_DONE);
        // The status is written straight into the model instead of being read by STATUS, so the
        // tests know the slot counts: 12 valid slots make 13 the next one, and the 10 standard
        // slots come back as an argument when a program is saved there.
        DAS_DATA_STATUS_T status{};
        status.PresetProcessID = 4610;  // listed
        status.ValidProgramSlots = 12;
        status.StandardProgramSlots = 10;
        ASSERT_TRUE(SetDasStatus(kNode, &status));
        rig->commands.clear();
    }
    DAS_ACTION_ARG_T single(uint16_t argument1, uint32_t argument2) {
        DAS_ACTION_ARG_T argument;
        ResetDasActionArgument(&argument, DAS_ACT_DATA_SINGLE_ACTION);
        argument.Data.Single.Argument1 = argument1;
        argument.Data.Single.Argument2 = argument2;
        return argument;
    }
    std::optional<DasNodeRig> rig;
};

// Slot 3 is Argument1 of each memory command, and the values go out as 4609, 21, 4354, which is
// not their order in the record. Mode 453 is open for these three writes only; the closing 5385 is
// sent after the return to 448.
TEST_F(DasMemory, AMemoryLoadSendsSixCommandsAndAsksForFourRefreshes) {
    DAS_ACTION_ARG_T argument;
    ResetDasActionArgument(&argument, DAS_ACT_DATA_MEMORY);
    argument.Data.Memory = DAS_MEMORY_DATA_T{0, 3, 4609, 4354, 21};
    gRefreshes = 0;
    rig->onCommand = countRefresh;
    ASSERT_EQ(rig->run(DAS_ACTION_MEMORY_LOAD, &argument), DAS_RESULT_DONE);
    // No command follows the last answer, so the hook is called once by hand to catch a refresh
    // still pending.
    countRefresh(*rig, {});
    EXPECT_EQ(actionsOf(*rig), (std::vector<std::string>{"5378 453 0", "5388 3 4609", "5389 3 21",
                                                         "5387 3 4354", "5378 448 0", "5385 3 0"}));
    EXPECT_EQ(gRefreshes, 4);
    EXPECT_EQ(rig->role().accessMode, 448);
}

// The EX variant sends the same load and then one more write in mode 453, with 65535 where a
// memory slot would stand. It goes from 454 straight to 453; mode 448 comes only at the end.
TEST_F(DasMemory, AProgramLoadAndItsSlotVariant) {
    DAS_ACTION_ARG_T argument = single(7, 40);
    ASSERT_EQ(rig->run(DAS_ACTION_PROGRAM_LOAD, &argument), DAS_RESULT_DONE);
    EXPECT_EQ(actionsOf(*rig), (std::vector<std::string>{"5378 454 0", "5393 7 40", "5378 448 0"}));
    rig->commands.clear();
    ASSERT_EQ(rig->run(DAS_ACTION_PROGRAM_LOAD_EX, &argument), DAS_RESULT_DONE);
    EXPECT_EQ(actionsOf(*rig), (std::vector<std::string>{"5378 454 0", "5393 7 40", "5378 453 0",
                                                         "5389 65535 40", "5378 448 0"}));
}

// Slot 13 is one past the 12 valid ones, so 5392 goes out first in mode 455 with the slot and the
// 10 standard slots. Slot 5 already exists and needs only the save itself in mode 454.
TEST_F(DasMemory, AProgramSaveIntoTheNextSlotFirstMakesRoomForIt) {
    DAS_ACTION_ARG_T next = single(2, 13);
    ASSERT_EQ(rig->run(DAS_ACTION_PROGRAM_SAVE, &next), DAS_RESULT_DONE);
    EXPECT_EQ(actionsOf(*rig), (std::vector<std::string>{"5378 455 0", "5392 13 10", "5378 454 0",
                                                         "5394 2 13", "5378 448 0"}));
    rig->commands.clear();
    DAS_ACTION_ARG_T other = single(2, 5);
    ASSERT_EQ(rig->run(DAS_ACTION_PROGRAM_SAVE, &other), DAS_RESULT_DONE);
    EXPECT_EQ(actionsOf(*rig), (std::vector<std::string>{"5378 454 0", "5394 2 5", "5378 448 0"}));

    // A preset process the node does not list saves in place.
    DAS_DATA_STATUS_T status = *GetDasStatus(kNode);
    status.PresetProcessID = 4700;
    ASSERT_TRUE(SetDasStatus(kNode, &status));
    rig->commands.clear();
    ASSERT_EQ(rig->run(DAS_ACTION_PROGRAM_SAVE, &next), DAS_RESULT_DONE);
    EXPECT_EQ(actionsOf(*rig), (std::vector<std::string>{"5378 454 0", "5394 2 13", "5378 448 0"}));
}

// The refusal comes on the second command, after mode 454 was opened, and gives 65 + 13 = 78. The
// action stops there and sends no return to 448, so the node stays in 454 until a later action
// sets its own mode.
TEST_F(DasMemory, ARefusedStepEndsTheActionWithTheNodesError) {
    rig->role().actionResults[5394] = 13;  // PROGRAM
    DAS_ACTION_ARG_T argument = single(2, 5);
    EXPECT_EQ(rig->run(DAS_ACTION_PROGRAM_SAVE, &argument), 65 + 13);
    EXPECT_EQ(rig->commands.size(), 2u);
    // The next action's bracket opens its own mode.
    rig->role().actionResults.clear();
    rig->commands.clear();
    ASSERT_EQ(rig->run(DAS_ACTION_PROGRAM_LOAD, &argument), DAS_RESULT_DONE);
    EXPECT_EQ(actionOf(rig->commands[0]), "5378 454 0");
}

// Without a valid status the slot counts are unknown, so the save ends before it sends anything,
// even for slot 5, which would need no extra room.
TEST_F(DasMemory, AProgramSaveNeedsTheNodesStatus) {
    ClearDasDataValidFlags(kNode, DAS_VALID_STATUS);
    DAS_ACTION_ARG_T argument = single(2, 5);
    EXPECT_EQ(rig->run(DAS_ACTION_PROGRAM_SAVE, &argument), DAS_RESULT_ERROR_STATUS);
    EXPECT_TRUE(rig->commands.empty());
}

}  // namespace
