// The command engine on one node of the model, without a network: the frames it builds into the
// record's scratch message and what it makes of the answers fed to it.

#include <gtest/gtest.h>

#include <vector>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "MainNetwork/MainNetwork.h"

using DasApi::DasData;

namespace {

// The high byte is the link and the low byte the node.
constexpr AN_LS_ID_T kNode = 0x0100;  // node 0 of the loop link
constexpr uint8_t kOwn = 1;           // the module's address on the loop link

// Node 0 of link 1 open in the model, online and present; the own address 1 among 4 nodes.
class DasEngine : public ::testing::Test {
  protected:
    // The model and the network data are global and outlive a test, so the fields the engine
    // depends on are set again here.
    void SetUp() override {
        DasData::sLinkVector.resize(1);
        DasData::sLinkVector[0].OpenLink(0);
        DAS_SERIAL_T serial = 0;
        ASSERT_EQ(DasData::sInstance.OpenExternalLink(1, serial), 1);
        ASSERT_TRUE(DasData::sInstance.OpenSystemNode(kNode, serial));
        MainNetworkData[1].SystemNodeID = kOwn;
        MainNetworkData[1].SystemNodeCount = 4;
        record = GetDasMainSystem(kNode);
        ASSERT_NE(record, nullptr);
        record->State = MAIN_SYSTEM_DAS_STATE_IDLE;
        // No network runs to raise these flags. Without the presence flag the engine builds no
        // frame and ends the action with a query error.
        record->Flags = DAS_FLAG_ONLINE | DAS_FLAG_PRESENT | DAS_FLAG_HIGH_SPEED;
    }

    // An accepted request is only pending; building its first frame moves it to processing.
    DAS_RESULT_T request(DAS_ACTION_T action, DAS_ACTION_ARG_T& argument) {
        return RequestMainSystemDasAction(record, action, &argument);
    }

    // The next command frame (header + payload), empty when none was built.
    std::vector<uint8_t> next() {
        DAS_SCRATCH_MESSAGE_T& message = record->ScratchMessage;
        if (GenerateDasCommand(record, &message) == 0) return {};
        const uint8_t* frame = reinterpret_cast<const uint8_t*>(&message.Frame);
        // PaySize leaves out the 4 header bytes, so they are added here.
        return std::vector<uint8_t>(frame, frame + 4 + message.PaySize);
    }

    // The node's answer to `command`: bit 6 and the command's tag, from the node to the module.
    void answer(const std::vector<uint8_t>& command, uint8_t responseCommand, std::vector<uint8_t> payload) {
        // Bytes 1 and 2, destination and source, change places, and the command's tag is kept
        // under bit 6: tag 5 is answered with 0x45.
        std::vector<uint8_t> frame = {static_cast<uint8_t>(0x40 | (command[0] & 0x3F)), command[2],
                                      command[1], responseCommand};
        frame.insert(frame.end(), payload.begin(), payload.end());
        // The size passed is that of the payload alone, without the header.
        GenerateDasResponse(record, frame.data(), static_cast<uint16_t>(payload.size()));
    }

    DAS_MAIN_SYSTEM_T* record = nullptr;
};

DAS_ACTION_ARG_T messageArgument(uint16_t access, uint16_t endAccess, std::vector<uint8_t> frame) {
    DAS_ACTION_ARG_T argument;
    ResetDasActionArgument(&argument, DAS_ACT_DATA_MESSAGE);
    argument.ActionSerial = 77;
    argument.Data.Message.AccessID = access;
    // The mode to leave the node in. When it differs from the mode opened, the engine adds a
    // closing command after the message.
    argument.Data.Message.EndAccessID = endAccess;
    argument.Data.Message.Tracker = 0x1234;
    // The frame must hold at least its 4 header bytes, or this subtraction wraps; an 8-byte frame
    // gives a payload of 4.
    argument.Data.Message.CommandPaySize = static_cast<uint16_t>(frame.size() - 4);
    memcpy(&argument.Data.Message.CommandFrame, frame.data(), frame.size());
    return argument;
}

DAS_ACTION_ARG_T singleArgument(uint16_t access, uint16_t endAccess, uint16_t actionId, uint16_t argument1,
                                uint32_t argument2) {
    DAS_ACTION_ARG_T argument;
    ResetDasActionArgument(&argument, DAS_ACT_DATA_SINGLE_ACTION);
    argument.Data.Single.AccessID = access;
    argument.Data.Single.EndAccessID = endAccess;
    argument.Data.Single.ActionID = actionId;
    argument.Data.Single.Argument1 = argument1;
    argument.Data.Single.Argument2 = argument2;
    return argument;
}

std::vector<uint8_t> payloadOf(const std::vector<uint8_t>& frame) {
    return std::vector<uint8_t>(frame.begin() + 4, frame.end());
}

// An answer of the node and the result it gives the action.
struct AnswerCase {
    const char* name;
    uint8_t command;
    std::vector<uint8_t> payload;
    DAS_RESULT_T result;
};

// Low bytes first: 0x1502 is action 5378, 0x01C8 is mode 456, and the last four bytes are the
// second argument, 0. The other payload differs only in 0x01C0, mode 448.
const std::vector<uint8_t> kSetAccessTime = {0x02, 0x15, 0xC8, 0x01, 0x00, 0x00, 0x00, 0x00};
const std::vector<uint8_t> kSetAccessNone = {0x02, 0x15, 0xC0, 0x01, 0x00, 0x00, 0x00, 0x00};

TEST_F(DasEngine, ACommandWithoutAccessModesSendsOneFrameAndReturnsTheAnswer) {
    // GET_GROUP16 of table 0, field 0, entry 0 as the host built it (its type byte is replaced).
    DAS_ACTION_ARG_T argument = messageArgument(448, 448, {0x3F, kOwn, 0, 17, 0, 0, 0, 0});
    // Both modes are 448, the one the node is already in, so no access-mode command surrounds the
    // message.
    ASSERT_EQ(request(DAS_ACTION_COMMAND, argument), DAS_RESULT_PENDING);
    const std::vector<uint8_t> sent = next();
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[0], record->ActionTag);  // the node's next tag, bits 6 and 7 clear
    EXPECT_EQ(sent[0] & 0xC0, 0);
    EXPECT_EQ(sent[1], kOwn);
    EXPECT_EQ(sent[2], 0);
    EXPECT_EQ(sent[3], 17);
    EXPECT_EQ(record->ScratchMessage.Tracker, 0x1234);
    EXPECT_EQ(record->Result, DAS_RESULT_PROCESSING);

    answer(sent, 17, {0x05, 0x10, 0x0A, 0x00});
    // An answer with a payload ends the action as DATA; an empty one would end it as DONE.
    EXPECT_EQ(record->Result, DAS_RESULT_DATA);
    EXPECT_TRUE(next().empty());

    DAS_ACTION_ARG_T result;
    ResetDasActionArgument(&result, DAS_ACT_DATA_NONE);
    // Asking for the result copies out the answer with the request's serial and tracker, then
    // frees the record for the next action, as the last two checks show.
    EXPECT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_RESULT, &result), DAS_RESULT_DATA);
    EXPECT_EQ(result.Type, DAS_ACT_DATA_MESSAGE);
    EXPECT_EQ(result.ActionSerial, 77u);
    EXPECT_EQ(result.Action, DAS_ACTION_COMMAND);
    EXPECT_EQ(result.Data.Message.Tracker, 0x1234);
    ASSERT_EQ(result.Data.Message.ResponsePaySize, 4);
    const uint8_t* response = reinterpret_cast<const uint8_t*>(&result.Data.Message.ResponseFrame);
    // The answer is kept with its header as it came, so the addresses are the reverse of those
    // sent.
    EXPECT_EQ(
        std::vector<uint8_t>(response, response + 8),
        (std::vector<uint8_t>{static_cast<uint8_t>(0x40 | sent[0]), 0, kOwn, 17, 0x05, 0x10, 0x0A, 0x00}));
    EXPECT_EQ(record->Action, DAS_ACTION_NONE);
    EXPECT_EQ(record->Result, DAS_RESULT_NONE);
}

TEST_F(DasEngine, AnEmptyAnswerIsDoneAndAnErrorAnswerCarriesTheNodesCode) {
    // An error answer has command 0; its payload names the refused command and then the code. Code
    // 7 gives the result 65 + 7 = 72.
    const AnswerCase cases[] = {
        {"empty answer", 18, {}, DAS_RESULT_DONE},
        {"read-only error", 0, {18, 7, 0, 0}, 65 + 7},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        DAS_ACTION_ARG_T argument = messageArgument(448, 448, {0, kOwn, 0, 18, 0, 0, 0, 0, 1, 0});
        ASSERT_EQ(request(DAS_ACTION_COMMAND, argument), DAS_RESULT_PENDING);
        answer(next(), c.command, c.payload);
        EXPECT_EQ(record->Result, c.result);
        EXPECT_EQ(record->ResponseArg.Data.Message.ResponsePaySize, c.payload.size());
        // Frees the record, so the next case can make its request.
        RequestMainSystemDasAction(record, DAS_ACTION_RESULT, nullptr);
    }
}

TEST_F(DasEngine, ACommandOpensAndClosesItsAccessMode) {
    // Mode 456 is opened and 448 restored, which makes three exchanges: open, message, close.
    DAS_ACTION_ARG_T argument = messageArgument(456, 448, {0, 9, 7, 26, 1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(request(DAS_ACTION_COMMAND, argument), DAS_RESULT_PENDING);
    std::vector<uint8_t> sent = next();
    ASSERT_EQ(sent.size(), 12u);
    EXPECT_EQ(payloadOf(sent), kSetAccessTime);
    EXPECT_EQ(sent[1], 9);  // addressed as the host's frame
    EXPECT_EQ(sent[2], 7);
    EXPECT_EQ(sent[3], 32);
    answer(sent, 32, {});

    sent = next();
    EXPECT_EQ(sent[3], 26);
    EXPECT_EQ(payloadOf(sent), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    answer(sent, 0, {26, 24, 0, 0});  // MODE
    // The message has failed, but the mode still has to be closed. The failure, 65 + 24 = 89,
    // waits in PrimaryResult and becomes the result only after the closing answer.
    EXPECT_EQ(record->Result, DAS_RESULT_PROCESSING);
    EXPECT_EQ(record->PrimaryResult, 65 + 24);

    sent = next();
    EXPECT_EQ(payloadOf(sent), kSetAccessNone);
    answer(sent, 32, {});
    EXPECT_EQ(record->Result, 65 + 24);
    EXPECT_EQ(record->Step.AccessID, 448);
    EXPECT_TRUE(next().empty());
}

// A resend is built at the same step: while the access mode is unconfirmed it is the access-mode
// command again, never the message in a mode the node has not taken.
TEST_F(DasEngine, AResendRepeatsAnUnansweredAccessModeCommand) {
    // The end mode equals the opened one, so this action would leave the mode open and send no
    // closing command.
    DAS_ACTION_ARG_T argument = singleArgument(456, 456, 5382, 7298, 6933);
    ASSERT_EQ(request(DAS_ACTION_SINGLE, argument), DAS_RESULT_PENDING);
    const std::vector<uint8_t> first = next();
    // Building again with no answer in between is what a resend does: the step has not moved.
    const std::vector<uint8_t> again = next();
    EXPECT_EQ(payloadOf(first), kSetAccessTime);
    EXPECT_EQ(payloadOf(again), kSetAccessTime);
    EXPECT_NE(first[0], again[0]);  // a new tag
    answer(again, 32, {});
    // Once the mode is confirmed the action itself goes out, low bytes first: 5382 is 0x1506, 7298
    // is 0x1C82 and 6933 is 0x1B15 in four bytes.
    EXPECT_EQ(payloadOf(next()), (std::vector<uint8_t>{0x06, 0x15, 0x82, 0x1C, 0x15, 0x1B, 0x00, 0x00}));
}

TEST_F(DasEngine, ASingleActionIsJudgedByItsAnswer) {
    // Code 8 gives 65 + 8 = 73. An answer to another command, or an error without a code, gives
    // 66, so neither can pass as done.
    const AnswerCase cases[] = {
        {"done", 32, {}, DAS_RESULT_DONE},
        {"wrong access mode", 0, {0x20, 0x08, 0x00, 0x00}, 73},
        {"another command without an error", 17, {}, 66},
        {"an error response without a code", 0, {0x20, 0x00, 0x00, 0x00}, 66},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        DAS_ACTION_ARG_T argument = singleArgument(448, 448, 5382, 7298, 6933);
        ASSERT_EQ(request(DAS_ACTION_SINGLE, argument), DAS_RESULT_PENDING);
        const std::vector<uint8_t> sent = next();
        ASSERT_EQ(sent.size(), 12u);
        EXPECT_EQ(sent[3], 32);
        answer(sent, c.command, c.payload);
        EXPECT_EQ(record->Result, c.result);
        EXPECT_TRUE(next().empty());
        // The result can be taken without an argument to fill; this too frees the record for the
        // next case.
        EXPECT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_RESULT, nullptr), c.result);
    }
}

TEST_F(DasEngine, ASingleActionClosesTheModeItOpened) {
    // Mode 452 is 0x01C4 and action 5380 is 0x1504, the bytes expected below.
    DAS_ACTION_ARG_T argument = singleArgument(452, 448, 5380, 0, 0);
    ASSERT_EQ(request(DAS_ACTION_SINGLE, argument), DAS_RESULT_PENDING);
    std::vector<uint8_t> sent = next();
    EXPECT_EQ(payloadOf(sent), (std::vector<uint8_t>{0x02, 0x15, 0xC4, 0x01, 0, 0, 0, 0}));
    answer(sent, 32, {});
    sent = next();
    EXPECT_EQ(payloadOf(sent), (std::vector<uint8_t>{0x04, 0x15, 0, 0, 0, 0, 0, 0}));
    answer(sent, 32, {});
    // The action was accepted, but it is not over until its mode is closed.
    EXPECT_EQ(record->Result, DAS_RESULT_PROCESSING);
    sent = next();
    EXPECT_EQ(payloadOf(sent), kSetAccessNone);
    // The closing answer is judged too.
    answer(sent, 0, {32, 6, 0, 0});
    // With no earlier failure to report, the refused closing decides the result: 65 + 6 = 71.
    EXPECT_EQ(record->Result, 65 + 6);
}

TEST_F(DasEngine, TimeOutsUnknownStepsAndActionsEndTheAction) {
    DAS_ACTION_ARG_T argument = singleArgument(448, 448, 5382, 1, 2);
    ASSERT_EQ(request(DAS_ACTION_SINGLE, argument), DAS_RESULT_PENDING);
    next();
    // A time-out takes the node offline; the next one, while offline, is OFFLINE.
    GenerateDasResponse(record, nullptr, 0);
    EXPECT_EQ(record->Result, DAS_RESULT_ERROR_TIMEOUT);
    EXPECT_EQ(record->Flags & DAS_FLAG_ONLINE, 0);
    // The first time-out ended the action, so it is put back in progress by hand for the second
    // one to be judged.
    record->Result = DAS_RESULT_PROCESSING;
    GenerateDasResponse(record, nullptr, 0);
    EXPECT_EQ(record->Result, DAS_RESULT_ERROR_OFFLINE);
    RequestMainSystemDasAction(record, DAS_ACTION_RESULT, nullptr);

    // The time-out cleared this flag; it is raised again before the next request.
    record->Flags |= DAS_FLAG_ONLINE;
    ASSERT_EQ(request(DAS_ACTION_SINGLE, argument), DAS_RESULT_PENDING);
    next();
    // No step has this number. An answer arriving at it gives the response-side error, and
    // building a frame at it gives the command-side one.
    record->ActionStep = 99;
    // A bare header with tag 1 under bit 6, so the payload size passed is 0.
    std::vector<uint8_t> frame = {0x41, 0, kOwn, 32};
    GenerateDasResponse(record, frame.data(), 0);
    EXPECT_EQ(record->Result, DAS_RESULT_ERROR_STEP_R);
    record->Result = DAS_RESULT_PROCESSING;
    EXPECT_TRUE(next().empty());
    EXPECT_EQ(record->Result, DAS_RESULT_ERROR_STEP_C);
    RequestMainSystemDasAction(record, DAS_ACTION_RESULT, nullptr);

    // An action that is not a work action.
    record->Action = DAS_ACTIONS;
    // Pending again, so that the engine looks at the action number and rejects it before building
    // anything.
    record->Result = DAS_RESULT_PENDING;
    EXPECT_TRUE(next().empty());
    EXPECT_EQ(record->Result, DAS_RESULT_ERROR_ACTION);

    // Without presence nothing is built.
    record->Result = DAS_RESULT_PENDING;
    record->Action = DAS_ACTION_SINGLE;
    // The step is reset from 99, so that only the lost presence can stop this command.
    record->ActionStep = 0;
    record->Flags &= ~DAS_FLAG_PRESENT;
    EXPECT_TRUE(next().empty());
    EXPECT_EQ(record->Result, DAS_RESULT_ERROR_QUERY);
}

TEST_F(DasEngine, CommandTagsRunFromOneToSixtyThree) {
    // Tags fill the six low bits of the first frame byte. After 63 comes 1, which skips 0, the
    // value returned when there is no link.
    record->ActionTag = 62;
    EXPECT_EQ(GetDasCommandTag(kNode), 63);
    EXPECT_EQ(GetDasCommandTag(kNode), 1);
    EXPECT_EQ(record->ActionTag, 1);
    // Without a node, the link's tag; without a link, 0.
    EXPECT_NE(GetDasCommandTag(0x0105), 0);
    // Link 5 does not exist, whereas the node asked for above sits on the open link 1.
    EXPECT_EQ(GetDasCommandTag(0x0500), 0);
}

TEST(DasVocabulary, ConfigurationNeedsAndNumbers) {
    EXPECT_FALSE(DasActionNeedsConfiguration(DAS_ACTION_CONFIG));
    EXPECT_FALSE(DasActionNeedsConfiguration(DAS_ACTION_COMMAND));
    EXPECT_FALSE(DasActionNeedsConfiguration(DAS_ACTION_SINGLE));
    EXPECT_TRUE(DasActionNeedsConfiguration(DAS_ACTION_STATUS));
    // For a system action the need depends on its number: 7332 can be sent to a node without a
    // configuration, 5382 cannot.
    EXPECT_FALSE(DasSystemActionNeedsConfiguration(7332));
    EXPECT_TRUE(DasSystemActionNeedsConfiguration(5382));
    // Digits are read from the first character up to the first that is not one, so a leading blank
    // or control character gives 0. The literal with \x01 is split because a hex escape would
    // otherwise take in the 5 as well. 4294967295 is the largest value that fits.
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {{"42abc", 42},
                 {" 42", 0},
                 {"", 0},
                 {"\x01"
                  "5",
                  0},
                 {"4294967295", 4294967295u},
                 {"007", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GetDasValueU32(c.text), c.value);
    }
    // A null text reads as 0, like an empty one.
    EXPECT_EQ(GetDasValueU32(nullptr), 0u);
}

}  // namespace
