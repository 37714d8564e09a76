// SET_INFORMATION against a described node whose information texts are loaded: the bracket and the
// text sent, the local copy kept in step, and a text size beyond what the argument holds.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DasNodeRig.h"
#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"

namespace {

using namespace Kelvane::test;

constexpr AN_LS_ID_T kNode = DasNodeRig::kNode;

// Each test gets its own rig, taken through CONFIG and then STATUS, because STATUS is what fills
// the local information texts. The commands are cleared last, so index 0 in a test is the first
// frame of its own action. A failed ASSERT in SetUp keeps the test body from running.
class DasInformation : public ::testing::Test {
  protected:
    void SetUp() override {
        rig.emplace();
        ASSERT_TRUE(rig->joined());
        ASSERT_EQ(rig->run(DAS_ACTION_CONFIG), DAS_RESULT_DONE);
        ASSERT_EQ(rig->run(DAS_ACTION_STATUS), DAS_RESULT_DONE);
        ASSERT_TRUE(DasInformationIsLoaded(kNode));
        rig->commands.clear();
    }
    std::string local(uint16_t index) {
        char text[64] = {};
        // One byte less than the buffer is offered, so the last zero stays as terminator even if
        // the text fills all the room given.
        GetDasInformation(kNode, index, text, sizeof(text) - 1, nullptr);
        return text;
    }
    std::optional<DasNodeRig> rig;
};

// TextSize is stored as passed while at most 16 characters are copied, so a caller can make the
// two disagree, as the test with size 20 does.
DAS_ACTION_ARG_T information(symbol16_t symbol, const char* text, uint16_t size) {
    DAS_ACTION_ARG_T argument;
    ResetDasActionArgument(&argument, DAS_ACT_DATA_INFORMATION);
    argument.Data.Information.Symbol = symbol;
    argument.Data.Information.TextSize = size;
    std::memcpy(argument.Data.Information.Text, text, std::min<size_t>(std::strlen(text), 16));
    return argument;
}

// Setting a text takes three commands: open access mode 452, send the text, return to mode 448.
// The local copy has to match the node afterwards without another STATUS.
TEST_F(DasInformation, TheTextIsSetInItsAccessModeAndKeptLocally) {
    DAS_ACTION_ARG_T argument = information(1549, "777001", 6);
    ASSERT_EQ(rig->run(DAS_ACTION_SET_INFORMATION, &argument), DAS_RESULT_DONE);
    ASSERT_EQ(rig->commands.size(), 3u);
    // Command 32 carries action 5378 (0x1502, low byte first) with argument 452 (0x01C4).
    EXPECT_EQ(std::vector<uint8_t>(rig->commands[0].begin() + 3, rig->commands[0].end()),
              (std::vector<uint8_t>{32, 0x02, 0x15, 0xC4, 0x01, 0, 0, 0, 0}));
    // The text is addressed by its index, not its symbol: 1549 is entry 1, sent as 1, 0 ahead of
    // the characters.
    EXPECT_EQ(std::vector<uint8_t>(rig->commands[1].begin() + 3, rig->commands[1].end()),
              (std::vector<uint8_t>{25, 1, 0, '7', '7', '7', '0', '0', '1'}));
    // Byte 6 is the low byte of the argument; 0xC0 belongs to 448 (0x01C0), the mode the node must
    // be left in.
    EXPECT_EQ(rig->commands[2][6], 0xC0);
    EXPECT_EQ(rig->node().information[1].second, "777001");
    EXPECT_EQ(local(1), "777001");
    EXPECT_EQ(rig->role().accessMode, 448);
}

TEST_F(DasInformation, ATextSizeBeyondTheArgumentsTextSendsOnlyItsSixteenBytes) {
    // The bytes after Text in the argument must not travel as text (nor be kept).
    DAS_ACTION_ARG_T argument = information(1548, "ABCDEFGHIJKLMNOP", 20);
    // 0xEE occurs nowhere in the text, so taking 20 bytes at their word would show in the node's
    // text and in the local copy, and would make the frame 26 bytes long instead of 22.
    std::memset(reinterpret_cast<uint8_t*>(&argument.Data.Information) + sizeof(DAS_INFORMATION_T), 0xEE,
                sizeof(argument.Data) - sizeof(DAS_INFORMATION_T));
    ASSERT_EQ(rig->run(DAS_ACTION_SET_INFORMATION, &argument), DAS_RESULT_DONE);
    ASSERT_EQ(rig->commands.size(), 3u);
    EXPECT_EQ(rig->commands[1].size(), 4u + 2 + 16);
    EXPECT_EQ(rig->node().information[0].second, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(local(0), "ABCDEFGHIJKLMNOP");
}

// A wrong command in the answer gives the bare 65, while an error answer adds the node's code: 65
// + 7 = 72. In both cases the local text must stay "SN 0042", since the node did not take the new
// one.
TEST_F(DasInformation, AnUnexpectedAnswerIsTheNodesRefusal) {
    struct Case {
        const char* name;
        DasNodeAnswer answer;
        DAS_RESULT_T result;
    } cases[] = {
        {"another command without an error", {32, {}}, 65},
        {"a refusal", {0, {25, 7, 0, 0}}, 65 + 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DasNodeAnswer answer = c.answer;
        rig->node().script = [answer](const std::vector<uint8_t>& frame) -> std::optional<DasNodeAnswer> {
            // Only the text command is scripted; the access commands around it still get the
            // node's normal answers.
            if (frame[3] == 25) return answer;
            return std::nullopt;
        };
        DAS_ACTION_ARG_T argument = information(1548, "X", 1);
        EXPECT_EQ(rig->run(DAS_ACTION_SET_INFORMATION, &argument), c.result);
        EXPECT_EQ(local(0), "SN 0042");
    }
    // A symbol the node does not hold is refused at once.
    DAS_ACTION_ARG_T argument = information(1551, "X", 1);
    // Calls the request directly and not through run(), because the refusal 19 is the return value
    // of the request itself.
    EXPECT_EQ(RequestMainSystemDasAction(rig->record(), DAS_ACTION_SET_INFORMATION, &argument), 19);
}

}  // namespace
