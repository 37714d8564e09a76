// CONFIG against a described node on the simulated machine: the table commands it sends, what it
// stores in the model, and how it ends when the node's answers are short, endless or inconsistent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DasNodeRig.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"

namespace {

using namespace Kelvane::test;

constexpr AN_LS_ID_T kNode = DasNodeRig::kNode;

// A table command's type and arguments as "type:argument1:argument2".
std::string tableRequest(const std::vector<uint8_t>& frame) {
    // The command number sits at byte 3, and the check for table command 3 comes with a length of
    // 12: four head bytes, then type, one byte left out of the text, argument1 and argument2. Any
    // other frame becomes "command N", so a mismatch shows readably in the failed comparison. The
    // frame must hold at least four bytes, because byte 3 is read whatever its length.
    if (frame.size() != 12 || frame[3] != 3) return "command " + std::to_string(frame[3]);
    // Both arguments travel low byte first: bytes 6 and 7 holding 01 00 and bytes 8 to 11 holding
    // 02 00 00 00 give, with type 3, the text "3:1:2".
    const unsigned argument1 = frame[6] | frame[7] << 8;
    const unsigned argument2 = frame[8] | frame[9] << 8 | frame[10] << 16 | frame[11] << 24;
    return std::to_string(frame[4]) + ":" + std::to_string(argument1) + ":" + std::to_string(argument2);
}

std::string listEntryText(uint8_t list, uint16_t entry) {
    // Zeroed beforehand, so a call that writes nothing yields an empty string and not stray bytes.
    char buffer[64] = {};
    GetDasConfigListEntryText(kNode, list, entry, buffer, sizeof(buffer));
    return buffer;
}

// A first CONFIG takes one command 33 and 28 table requests. The walk learns where a table stops
// from the node's END answer, so n entries cost n + 1 requests: the three units take four.
TEST(DasCommandConfig, TheFixtureIsReadInTwentyNineExchanges) {
    DasNodeRig rig;
    ASSERT_TRUE(rig.joined());
    ASSERT_EQ(rig.run(DAS_ACTION_CONFIG), DAS_RESULT_DONE);

    const std::vector<std::vector<uint8_t>>& sent = rig.commands;
    // Fatal on purpose: the loop below indexes sent[i + 1] up to 28 and would run past a shorter
    // vector.
    ASSERT_EQ(sent.size(), 29u);
    EXPECT_EQ(sent[0][3], 33);
    // Compared as a whole vector, so the length counts as well: sixteen argument bytes, which
    // makes a frame of 20 bytes.
    EXPECT_EQ(std::vector<uint8_t>(sent[0].begin() + 4, sent[0].end()),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0x00,
                                    0x00, 0x00, 0x00, 0x00}));
    // The entry and field walks do not stop at the last list or table found. They ask once more
    // for the first entry of the following one ("3:2:0", "6:2:0"), and an END to that closes the
    // walk.
    const std::vector<std::string> expected = {
        "1:0:0",                                      // constants
        "2:0:0", "2:1:0", "2:2:0",                    // lists, END at 2
        "3:0:0", "3:0:1", "3:0:2", "3:0:3",           // entries of list 0, END
        "3:1:0", "3:1:1", "3:1:2",                    // entries of list 1, END
        "3:2:0",                                      // list 2: END
        "4:0:0", "4:1:0", "4:2:0", "4:3:0",           // units, END
        "5:0:0", "5:1:0", "5:2:0",                    // layouts, END
        "6:0:0", "6:0:1", "6:0:2", "6:0:3", "6:0:4",  // fields of table 0, END
        "6:1:0", "6:1:1", "6:1:2",                    // fields of table 1, END
        "6:2:0",                                      // table 2: END
    };
    // The offset of one skips command 33, and the number printed on a failure is the frame's index
    // in sent.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(tableRequest(sent[i + 1]), expected[i]) << i + 1;

    // Masked and compared with the mask itself, so each bit in DAS_VALID_CONFIG must be set, not
    // just one of them.
    EXPECT_EQ(GetDasDataValidFlags(kNode) & DAS_VALID_CONFIG, DAS_VALID_CONFIG);
    const DAS_DATA_CONFIG_T* config = GetDasConfig(kNode, false);
    // Fatal, because the pointer is dereferenced in the checks that follow.
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->Constant.PartNumber, 654321u);
    EXPECT_EQ(config->Constant.PartRevision, 1090);
    EXPECT_EQ(config->Constant.ConstantCount, 10);
    EXPECT_EQ(config->Index.LifeCount, 3);
    EXPECT_EQ(config->Index.StatCount, 0);
    EXPECT_EQ(config->Index.StatusTable, 0);
    EXPECT_EQ(GetDasConfigUnitCount(kNode), 3);
    EXPECT_EQ(GetDasConfigUnit(kNode, 2)->Divisor, 100);
    EXPECT_EQ(listEntryText(0, 2), "On Time (s)");
    EXPECT_EQ(listEntryText(1, 1), "Settings");
    EXPECT_EQ(GetDasConfigTableFieldCount(kNode, 0), 4);
    EXPECT_EQ(GetDasConfigTableFieldCount(kNode, 1), 2);
    EXPECT_EQ(GetDasConfigTable(kNode, 1)->AccessID, 451);
    EXPECT_EQ(GetDasConfigTableField(kNode, 1, 0)->Default, 1000);
    char name[32] = {};
    GetDasConfigTableFieldText(kNode, 1, 1, name, sizeof(name));
    EXPECT_STREQ(name, "Voltage");
    // The values exist from the defaults on.
    DAS_DATA_VALUE16_T value{};
    // No STATUS has run in this test, so 1800 can only come from what CONFIG stored.
    EXPECT_EQ(GetDasValue16(kNode, &value, 1, 9, 1), 0);
    EXPECT_EQ(value.Value, 1800);
}

// CONFIG on an already configured node reads the constants first and compares them with the stored
// ones. If they match it stops after two commands and keeps the model; if they differ it goes
// through all 29 exchanges again.
TEST(DasCommandConfig, UnchangedConstantsKeepTheStoredConfiguration) {
    DasNodeRig rig;
    ASSERT_TRUE(rig.joined());
    ASSERT_EQ(rig.run(DAS_ACTION_CONFIG), DAS_RESULT_DONE);
    // The node now names its entries otherwise, but its constants are the same.
    rig.node().self.lists[0].entries[0].text = "Renamed";
    rig.commands.clear();
    ASSERT_EQ(rig.run(DAS_ACTION_CONFIG), DAS_RESULT_DONE);
    ASSERT_EQ(rig.commands.size(), 2u);
    EXPECT_EQ(tableRequest(rig.commands[1]), "1:0:0");
    EXPECT_EQ(listEntryText(0, 0), "Arc Time (s)");
    EXPECT_EQ(GetDasDataValidFlags(kNode) & DAS_VALID_CONFIG, DAS_VALID_CONFIG);

    // A new revision is read again whole.
    setDasNodeConstant(rig.node(), 259, 1091);
    rig.commands.clear();
    ASSERT_EQ(rig.run(DAS_ACTION_CONFIG), DAS_RESULT_DONE);
    EXPECT_EQ(rig.commands.size(), 29u);
    // The renaming made before the second CONFIG reaches the model only now, with the third.
    EXPECT_EQ(listEntryText(0, 0), "Renamed");
}

TEST(DasCommandConfig, ANodeWithoutATraceIsConfiguredAllTheSame) {
    DasNodeDescription node = smallDasNode();
    node.hasTrace = false;
    DasNodeRig rig(node);
    ASSERT_TRUE(rig.joined());
    EXPECT_EQ(rig.run(DAS_ACTION_CONFIG), DAS_RESULT_DONE);
    EXPECT_EQ(rig.commands.size(), 29u);
    EXPECT_NE(GetDasConfig(kNode, false), nullptr);
}

// An answer with command 0 reports an error: the first byte names the command it refers to, the
// second is the code. Code 4 is END, so naming a command other than the one just sent makes an END
// that does not belong to the request.
DasNodeAnswer endFor(uint8_t command) { return {0, {command, 4, 0, 0}}; }

// One rig serves all cases. The command count shows how far the action got before it gave up: the
// 11-byte entry is met at the first entry request, which is the sixth command after 33, the
// constants and three list requests.
TEST(DasCommandConfig, AnswersThatCannotBeTrustedEndTheAction) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*script)(DasNodeDescription&);
        DAS_RESULT_T result;
        size_t commands;  // 0: not checked
    } cases[] = {
        {"an entry of 11 bytes",
         [](DasNodeDescription& node) {
             node.script = [](const std::vector<uint8_t>& frame) -> std::optional<DasNodeAnswer> {
                 if (frame[3] == 3 && frame[4] == 3) return DasNodeAnswer{3, std::vector<uint8_t>(11, 0x41)};
                 return std::nullopt;
             };
         },
         67, 6},
        {"END naming another command during the lists",
         [](DasNodeDescription& node) {
             node.script = [](const std::vector<uint8_t>& frame) -> std::optional<DasNodeAnswer> {
                 // Byte 6 is the low byte of argument1, so this hits the request for list 1: the
                 // fourth command, after 33, the constants and list 0.
                 if (frame[3] == 3 && frame[4] == 2 && frame[6] == 1) return endFor(17);
                 return std::nullopt;
             };
         },
         69, 4},
        {"a list count the node does not keep",
         [](DasNodeDescription& node) { setDasNodeConstant(node, 263, 3); }, 25, 30},
        {"lists without end",
         [](DasNodeDescription& node) {
             node.script = [](const std::vector<uint8_t>& frame) -> std::optional<DasNodeAnswer> {
                 // Each list request gets an entry and none gets an END, so only the action's own
                 // bound stops the walk: 33 and the constants, then 254 list requests, then result
                 // 44.
                 if (frame[3] == 3 && frame[4] == 2)
                     return DasNodeAnswer{3, {0x07, 0x04, 0, 0, 0, 0, 0xFF, 0xFF}};
                 return std::nullopt;
             };
         },
         44, 2 + 254},
        {"a short constant table", [](DasNodeDescription& node) { node.self.constants.resize(1); }, 25, 0},
    };
    DasNodeRig rig;
    ASSERT_TRUE(rig.joined());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole description, which also drops the previous case's script. It must
        // come before c.script, or that case's change would be lost.
        rig.node() = smallDasNode();
        c.script(rig.node());
        rig.commands.clear();
        EXPECT_EQ(rig.run(DAS_ACTION_CONFIG), c.result);
        if (c.commands != 0) {
            EXPECT_EQ(rig.commands.size(), c.commands);
        }
        // No bit of the mask may be set: a read that broke off must not leave a configuration that
        // counts as valid.
        EXPECT_EQ(GetDasDataValidFlags(kNode) & DAS_VALID_CONFIG, 0u);
    }
}

}  // namespace
