/*
 * Tests the flat Das functions, which take a node id and answer from the shared DasData::sInstance
 * and sLinkVector. The high byte of an id is the link and the low byte the node, so 0x0102 is node
 * 2 of link 1. Before a node can be used, link 0 is opened, the external link is joined and the
 * node is opened, in that order. Where something is missing, the functions return a sentinel or an
 * error code. Several tests first assert that link 1 or its node is absent, so they need a state
 * that no earlier test has left behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataNode.h"
#include "Hardware/ENet.h"
#include "PowerSourceNode.h"

using DasApi::DasData;

namespace {

// Every byte set, so that what a copy or reset leaves behind shows.
std::unique_ptr<DAS_ACTION_ARG_T> filled(uint8_t byte) {
    // The argument lives on the heap in its exact size, which lets an address sanitizer notice an
    // access past its end.
    auto argument = std::make_unique<DAS_ACTION_ARG_T>();
    memset(argument.get(), byte, sizeof(*argument));
    return argument;
}

// The 0xEE fill makes a field that the reset skips show up. The access ids do not go to 0 but to
// 448, while serial, value and action do.
TEST(DasActionArgument, AResetSetsTheTypeAndClearsItsData) {
    auto argument = filled(0xEE);
    ResetDasActionArgument(argument.get(), DAS_ACT_DATA_SINGLE_ACTION);
    EXPECT_EQ(argument->ActionSerial, 0u);
    EXPECT_EQ(argument->ActionValue, 0u);
    EXPECT_EQ(argument->Action, 0);
    EXPECT_EQ(argument->Type, DAS_ACT_DATA_SINGLE_ACTION);
    EXPECT_EQ(argument->Data.Single.AccessID, 448);
    EXPECT_EQ(argument->Data.Single.EndAccessID, 448);
    EXPECT_EQ(argument->Data.Single.ActionID, 0);
    EXPECT_EQ(argument->Data.Single.Argument2, 0u);

    ResetDasActionArgument(argument.get(), DAS_ACT_DATA_MESSAGE);
    EXPECT_EQ(argument->Data.Message.AccessID, 448);
    EXPECT_EQ(argument->Data.Message.CommandPaySize, 0);

    // A type that the reset does not know, such as 7, is stored as DAS_ACT_DATA_NONE and not as
    // given.
    ResetDasActionArgument(argument.get(), 7);
    EXPECT_EQ(argument->Type, DAS_ACT_DATA_NONE);
}

// A caller's sizes beyond the frame: only what a frame holds is copied (ASan sees any byte more).
TEST(DasActionArgument, AMessageCopyTakesAtMostAFrameOfEachPayload) {
    auto source = filled(0x5A);
    source->Type = DAS_ACT_DATA_MESSAGE;
    source->Data.Message.CommandPaySize = 2000;
    source->Data.Message.ResponsePaySize = 2000;
    auto target = filled(0);
    CopyDasActionArgument(target.get(), source.get());
    // The size is cut to 544 along with the data, so a later reader of the copy stays within the
    // payload. Byte 543 is the last one that fits.
    EXPECT_EQ(target->Data.Message.CommandPaySize, 544);
    EXPECT_EQ(target->Data.Message.ResponsePaySize, 544);
    EXPECT_EQ(target->Data.Message.CommandFrame.Payload[543], 0x5A);
    EXPECT_EQ(target->Data.Message.ResponseFrame.Payload[543], 0x5A);
    EXPECT_EQ(target->Data.Message.ResponseFrame.Header.Command, 0x5A);
}

// With a command size of 3, bytes 0 to 2 arrive and byte 3 keeps the target's 0; a response size
// of 0 copies no payload. The fixed fields, such as the tracker, come over whatever the sizes are.
TEST(DasActionArgument, OnlyTheUsedPartOfAMessageIsCopied) {
    auto source = filled(0x11);
    source->ActionSerial = 9;
    source->Type = DAS_ACT_DATA_MESSAGE;
    source->Data.Message.CommandPaySize = 3;
    source->Data.Message.ResponsePaySize = 0;
    auto target = filled(0);
    CopyDasActionArgument(target.get(), source.get());
    EXPECT_EQ(target->ActionSerial, 9u);
    EXPECT_EQ(target->Data.Message.CommandFrame.Payload[2], 0x11);
    EXPECT_EQ(target->Data.Message.CommandFrame.Payload[3], 0);
    EXPECT_EQ(target->Data.Message.ResponseFrame.Payload[0], 0);
    EXPECT_EQ(target->Data.Message.Tracker, 0x1111);
}

// Storage data is copied in full, without regard to a length: the last checked byte of the buffer,
// 1023, arrives too.
TEST(DasActionArgument, OtherTypesAreCopiedWholeAndUnknownOnesClear) {
    auto source = filled(0x22);
    source->Type = DAS_ACT_DATA_STORAGE_DATA;
    auto target = filled(0);
    CopyDasActionArgument(target.get(), source.get());
    EXPECT_EQ(target->Type, DAS_ACT_DATA_STORAGE_DATA);
    EXPECT_EQ(target->Data.Storage.Buffer[1023], 0x22);
    EXPECT_EQ(target->Data.Storage.Count, 0x22222222u);

    // For type 0 or an unknown type the copy resets the target. The source still holds a serial of
    // 0x22222222, so a 0 in the target shows that nothing of it was taken over.
    for (uint8_t type : {uint8_t{0}, uint8_t{7}}) {
        SCOPED_TRACE(type);
        source->Type = type;
        CopyDasActionArgument(target.get(), source.get());
        EXPECT_EQ(target->Type, DAS_ACT_DATA_NONE);
        EXPECT_EQ(target->ActionSerial, 0u);
    }
    target->ActionSerial = 5;
    // A null source also clears the target, so the serial 5 does not survive.
    CopyDasActionArgument(target.get(), nullptr);
    EXPECT_EQ(target->ActionSerial, 0u);
}

// Follows one node through its life: no link, link without nodes, node open, node closed.
// GetDasMainSystem gives a record only in the third state.
TEST(DasFlatApi, MissingLinksAndNodes) {
    EXPECT_EQ(GetDasSystemCount(1), 0);
    EXPECT_EQ(GetDasMainSystem(0x0100), nullptr);
    DasData::sLinkVector.resize(1);
    DasData::sLinkVector[0].OpenLink(0);
    DAS_SERIAL_T serial = 0;
    ASSERT_EQ(DasData::sInstance.OpenExternalLink(1, serial), 1);
    EXPECT_EQ(GetDasSystemCount(1), 0);
    ASSERT_TRUE(DasData::sInstance.OpenSystemNode(0x0102, serial));
    // The count is the highest node number plus one, not the number of open nodes: opening node 2
    // also builds 0 and 1.
    EXPECT_EQ(GetDasSystemCount(1), 3);
    EXPECT_EQ(GetDasMainSystem(0x0101), nullptr);  // built, not open
    ASSERT_NE(GetDasMainSystem(0x0102), nullptr);
    EXPECT_EQ(GetDasMainSystem(0x0102)->LinkSystemID, 0x0102);
    EXPECT_EQ(GetDasSystemCount(2), 0);
    ASSERT_TRUE(DasData::sInstance.CloseSystemNode(0x0102, serial));
    EXPECT_EQ(GetDasMainSystem(0x0102), nullptr);
}

// The queries come before the link exists, to show that they answer with 0 and 65535 instead of
// failing.
TEST(DasFlatApi, InformationOfAnOpenNode) {
    EXPECT_EQ(GetDasInformationCount(0x0102), 0);
    EXPECT_EQ(GetDasInformationIndex(0x0102, 1548), 65535);
    DasData::sLinkVector.resize(1);
    DasData::sLinkVector[0].OpenLink(0);
    DAS_SERIAL_T serial = 0;
    ASSERT_EQ(DasData::sInstance.OpenExternalLink(1, serial), 1);
    ASSERT_TRUE(DasData::sInstance.OpenSystemNode(0x0102, serial));
    auto& set = DasData::sInstance.GetSystemNode(1, 2)->GetDataSet();
    // Storing at index 2 makes the count 3, although 0 and 1 were not filled. The last argument,
    // 1548, is the token by which the index is found again.
    ASSERT_TRUE(set.SetInformation(2, reinterpret_cast<const uint8_t*>("S"), 1, 1548));
    EXPECT_EQ(GetDasInformationCount(0x0102), 3);
    EXPECT_EQ(GetDasInformationIndex(0x0102, 1548), 2);
    EXPECT_EQ(GetDasInformationIndex(0x0102, 1549), 65535);
}

// Link 1 joined; node 0x0102 open without a configuration, 0x0101 built but not open.
void joinLinkWithAnEmptyNode() {
    // A helper with ASSERT macros has to return void. A failing one leaves only this function, and
    // the calling test goes on.
    DasData::sLinkVector.resize(1);
    DasData::sLinkVector[0].OpenLink(0);
    DAS_SERIAL_T serial = 0;
    ASSERT_FALSE(DasLinkIsOpen(1, 0));
    ASSERT_EQ(DasData::sInstance.OpenExternalLink(1, serial), 1);
    ASSERT_TRUE(DasLinkIsOpen(1, 0));
    // A serial of 0 asks only whether the link is open; another value must match the serial handed
    // out on joining, so serial + 1 is refused.
    ASSERT_TRUE(DasLinkIsOpen(1, serial));
    ASSERT_FALSE(DasLinkIsOpen(1, serial + 1));
    // Link 0 is not reported as open, although OpenLink(0) was called on it.
    ASSERT_FALSE(DasLinkIsOpen(0, 0));
    DAS_SERIAL_T nodeSerial = 0;
    ASSERT_TRUE(DasData::sInstance.OpenSystemNode(0x0102, nodeSerial));
}

// The three ids stand for the three cases: 0x0507 has neither link nor node, 0x0101 is built but
// closed, and 0x0102 is open but has no values. Within a pass the reads come before the stores,
// because they expect the open node to be still empty.
TEST(DasFlatApi, MissingClosedAndValuelessNodesGiveTheSentinels) {
    joinLinkWithAnEmptyNode();
    ASSERT_EQ(GetDasDataValidFlags(0x0102) & DAS_VALID_DATA, 0u);
    const uint8_t text[] = "abc";
    for (AN_LS_ID_T id : {AN_LS_ID_T{0x0507}, AN_LS_ID_T{0x0101}, AN_LS_ID_T{0x0102}}) {
        SCOPED_TRACE(id);
        const bool open = id == 0x0102;
        DAS_DATA_VALUE16_T value{1, 0};
        value16_t raw = 5;
        // Value functions: 8, also on the open node without value tables.
        EXPECT_EQ(GetDasValue16(id, &value, 0, 0, 0), DAS_RESULT_ERROR_NODE);
        EXPECT_EQ(SetDasValue16(id, &value, 0, 0, 0), DAS_RESULT_ERROR_NODE);
        EXPECT_EQ(SetDasValueFlags(id, 1, 0, 0, 0, 0), DAS_RESULT_ERROR_NODE);
        EXPECT_EQ(GetDasValue16ByToken(id, &value, 0, 0, 1), DAS_RESULT_ERROR_NODE);
        EXPECT_EQ(CheckDasRange16(id, &raw, 0, 0), DAS_RESULT_ERROR_NODE);
        EXPECT_FALSE(DefaultDasDataFieldTable(id, 0));
        EXPECT_FALSE(DefaultAllDasDataFields(id));
        // Counts, flags, pointers: 0, false, null; indexes 65535 and 255.
        EXPECT_EQ(GetDasDataRefreshFlags(id), 0u);
        // Only the nodes that are not open are held to false; for the open one either answer
        // passes.
        EXPECT_FALSE(DasStatusIsUpdating(id) && !open);
        EXPECT_EQ(GetDasTimeCounter(id), nullptr);
        EXPECT_EQ(GetDasLifeCount(id), 0);
        EXPECT_EQ(GetDasStatCounter(id, 0), 0u);
        EXPECT_EQ(GetDasFaultEventCount(id), 0);
        EXPECT_EQ(GetDasFaultEventEntry(id, 0), nullptr);
        EXPECT_EQ(GetDasConfig(id, false), nullptr);
        // With true the configuration is returned even if it is not complete, so the open node has
        // one here, while false gave null for it.
        EXPECT_EQ(GetDasConfig(id, true) != nullptr, open);
        EXPECT_EQ(GetDasConfigTable(id, 0), nullptr);
        EXPECT_EQ(GetDasConfigTableFieldCount(id, 0), 0);
        EXPECT_EQ(GetDasConfigListEntry(id, 0, 0), nullptr);
        EXPECT_EQ(GetDasConfigListCount(id), 0);
        EXPECT_EQ(GetDasConfigUnitCount(id), 0);
        EXPECT_EQ(GetDasConfigUnit(id, 0), nullptr);
        EXPECT_EQ(GetDasConfigTableField(id, 0, 0), nullptr);
        EXPECT_EQ(MatchDasConfigTable(id, nullptr, 0, 0, 65535), 0);
        EXPECT_EQ(GetDasConfigListEntryIndex(id, 0, 1), 65535);
        EXPECT_EQ(GetDasConfigUnitIndex(id, 1), 65535);
        EXPECT_EQ(GetDasConfigListIndex(id, 1), 255);
        EXPECT_EQ(GetDasConfigTableIndex(id, 1, 65535), 255);
        EXPECT_EQ(GetDasConfigTableFieldIndex(id, 0, 1), 255);
        // The last argument is the fallback, returned when the constant is not found.
        EXPECT_EQ(GetDasConfigConstantValueByID(id, 257, 77), 77);
        char buffer[4] = "zz";
        EXPECT_EQ(GetDasConfigListEntryText(id, 0, 0, buffer, sizeof(buffer)), 65535);
        EXPECT_EQ(GetDasConfigTableFieldText(id, 0, 0, buffer, sizeof(buffer)), 65535);
        // Stores refuse unless the node is open.
        EXPECT_EQ(SetDasDisplayText(id, text, 3), open);
        EXPECT_EQ(SetDasInformation(id, 0, text, 3, 1548), open);
        // The open node finds the entry stored just before at index 0, and the next line reads its
        // three characters back; the buffer of four leaves room for the terminator.
        EXPECT_EQ(GetDasInformationIndex(id, 1548), open ? 0 : 65535);
        EXPECT_EQ(GetDasInformation(id, 0, buffer, sizeof(buffer), nullptr), open ? 3 : 65535);
        AD_SYS_TABLE_LIST_T list{};
        EXPECT_EQ(SetDasConfigList(id, &list, 0), open);
        EXPECT_EQ(GetDasMainSystem(id) != nullptr, open);
        // The status is kept for a built node that is not open too.
        EXPECT_EQ(GetDasStatus(id) != nullptr, id != 0x0507);
    }
}

// Runs the same functions on a node with a full configuration, where values are clamped, flagged
// and reset to defaults, and compares the answers with what the node itself returns.
TEST(DasFlatApi, TheConfiguredPowerSourceAnswers) {
    DasApi::DasDataNode& node = Kelvane::test::openPowerSourceNode(0);
    const AN_LS_ID_T id = 0x0100;
    const uint8_t preset = Kelvane::test::kPowerSourcePresetTable;
    ASSERT_NE(GetDasConfig(id, false), nullptr);
    EXPECT_EQ(GetDasConfig(id, false)->Constant.PartNumber, node.GetNodeConfig().Constant.PartNumber);

    // Field 1 of the preset table is a signed trim, -100..100.
    DAS_DATA_VALUE16_T value{0xFFCE, 0x01};
    EXPECT_EQ(SetDasValue16(id, &value, preset, 0, 1), 0);
    DAS_DATA_VALUE16_T stored{};
    EXPECT_EQ(GetDasValue16(id, &stored, preset, 0, 1), 0);
    // 0xFFCE is -50 as a signed 16-bit number. It lies within the range, so value and flags come
    // back as they were set.
    EXPECT_EQ(stored.Value, 0xFFCE);
    EXPECT_EQ(stored.Flags, 0x01);
    value = {150, 0x01};
    EXPECT_EQ(SetDasValue16(id, &value, preset, 0, 1), 0);
    EXPECT_EQ(GetDasValue16(id, &stored, preset, 0, 1), 0);
    // The set call still returns 0 for 150: the value is clamped to 100, and the added flag 0x08
    // is the only sign of it, turning 0x01 into 0x09.
    EXPECT_EQ(stored.Value, 100);
    EXPECT_EQ(stored.Flags, 0x09);
    // The first mask is set and the second cleared: 0x09 with 0x20 added and 0x08 removed is 0x21.
    EXPECT_EQ(SetDasValueFlags(id, 0x20, 0x08, preset, 0, 1), 0);
    EXPECT_EQ(GetDasValue16(id, &stored, preset, 0, 1), 0);
    EXPECT_EQ(stored.Flags, 0x21);
    // The codes differ by cause: 85 for a table that does not exist, 84 for a field, 79 for a null
    // value pointer.
    EXPECT_EQ(GetDasValue16(id, &stored, 200, 0, 1), 85);
    EXPECT_EQ(GetDasValue16(id, &stored, preset, 0, 200), 84);
    EXPECT_EQ(SetDasValue16(id, nullptr, preset, 0, 1), 79);
    EXPECT_TRUE(DefaultDasDataFieldTable(id, preset));
    EXPECT_FALSE(DefaultDasDataFieldTable(id, 200));
    EXPECT_EQ(GetDasValue16(id, &stored, preset, 0, 1), 0);
    EXPECT_EQ(stored.Value, node.GetConfigTableField(preset, 1)->mSet.Default);
    // All tables at once: the values stay readable.
    value = {50, 0x01};
    // Puts a value in place first, so that the reset of all tables has something to replace.
    ASSERT_EQ(SetDasValue16(id, &value, preset, 0, 1), 0);
    EXPECT_TRUE(DefaultAllDasDataFields(id));
    EXPECT_NE(GetDasDataValidFlags(id) & DAS_VALID_DATA, 0u);
    EXPECT_EQ(GetDasValue16(id, &stored, preset, 0, 1), 0);
    EXPECT_EQ(stored.Value, node.GetConfigTableField(preset, 1)->mSet.Default);

    EXPECT_EQ(GetDasConfigListEntryIndex(id, 0, 60000), 65535);
    EXPECT_EQ(GetDasConfigTableCount(id), node.GetConfigTableCount());
    EXPECT_EQ(GetDasConfigTableFieldCount(id, preset), node.GetConfigTableFieldCount(preset));
    EXPECT_EQ(GetDasConfigTableFieldCount(id, 250), 0);
    // Equal pointers mean that the caller gets the node's own table and not a copy. The same holds
    // for the list entry below.
    EXPECT_EQ(GetDasConfigTable(id, preset), node.GetConfigTable(preset));
    EXPECT_EQ(GetDasConfigListEntry(id, 1, 0), &node.GetConfigListEntry(1, 0)->mSet);
    // List 1 names the tables; entry 0 is "Status".
    char cut[3];
    // The return value is the full length of "Status", 6, although only two characters and the
    // terminator fit. A caller can thus detect a cut by comparing it with the buffer size.
    EXPECT_EQ(GetDasListEntryText(id, 1, 0, cut, sizeof(cut)), 6);
    EXPECT_STREQ(cut, "St");
    EXPECT_TRUE(CheckDasConfigCounts(id));
}

// A field is stored even without a usable name. Reading the name then tells two cases apart: 0 for
// a field without text, 65535 for a field that was not stored.
TEST(DasFlatApi, StoredTextsNeedTextAndLength) {
    joinLinkWithAnEmptyNode();
    const uint8_t name[] = "Current";
    AD_SYS_TABLE_LAYOUT_T layout{};
    ASSERT_TRUE(SetDasConfigTable(0x0102, &layout, 0));
    AD_SYS_TABLE_FIELD_SET_T field{};
    field.Token = 9;
    ASSERT_TRUE(SetDasConfigTableField(0x0102, &field, name, 7, 0, 0));
    // A length of 0 counts as no text despite the valid pointer, and a null pointer counts as no
    // text despite the length of 7.
    ASSERT_TRUE(SetDasConfigTableField(0x0102, &field, name, 0, 0, 1));
    ASSERT_TRUE(SetDasConfigTableField(0x0102, &field, nullptr, 7, 0, 2));
    char buffer[16];
    EXPECT_EQ(GetDasConfigTableFieldText(0x0102, 0, 0, buffer, sizeof(buffer)), 7);
    EXPECT_STREQ(buffer, "Current");
    EXPECT_EQ(GetDasConfigTableFieldText(0x0102, 0, 1, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(GetDasConfigTableFieldText(0x0102, 0, 2, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(GetDasConfigTableFieldText(0x0102, 0, 3, buffer, sizeof(buffer)), 65535);
}

// The description's constants are passed as pairs of token and value, and the parsed record must
// match the one built directly from the same description.
TEST(DasFlatApi, ConstantsAreParsedFromTheirTokens) {
    const auto& description = Kelvane::test::powerSourceDescription();
    std::vector<AD_SYS_TABLE_CONSTANT_T> pairs;
    for (const auto& constant : description.constants) pairs.push_back({constant.token, constant.value});
    DAS_DATA_CONSTANT_T parsed;
    // Fields that the parser leaves alone would keep 0xEE and fail the comparison.
    memset(&parsed, 0xEE, sizeof(parsed));
    ParseDasConfigConstant(&parsed, pairs.data(), static_cast<uint16_t>(pairs.size()));
    const DAS_DATA_CONSTANT_T expected = Kelvane::test::powerSourceConstant(description);
    EXPECT_EQ(parsed.PartNumber, expected.PartNumber);
    EXPECT_EQ(parsed.PartRevision, expected.PartRevision);
    EXPECT_EQ(parsed.TokenRevision, expected.TokenRevision);
    EXPECT_EQ(parsed.MagicText, expected.MagicText);
    EXPECT_EQ(parsed.MagicValue, expected.MagicValue);
    EXPECT_EQ(parsed.PayloadSize, expected.PayloadSize);
    EXPECT_EQ(parsed.ConstantCount, expected.ConstantCount);
    EXPECT_EQ(parsed.ListCount, expected.ListCount);
    EXPECT_EQ(parsed.UnitCount, expected.UnitCount);
    EXPECT_EQ(parsed.TableCount, expected.TableCount);
    EXPECT_EQ(parsed.StoredPrograms, expected.StoredPrograms);

    // Without pairs: the defaults.
    ParseDasConfigConstant(&parsed, nullptr, 5);
    // A null pointer wins over the count of 5: no pair is read, and the record gets defaults that
    // are not all zero, such as 32 and 65535.
    EXPECT_EQ(parsed.PartNumber, 0u);
    EXPECT_EQ(parsed.TokenRevision, 32);
    EXPECT_EQ(parsed.MagicText, 65535);
    EXPECT_EQ(parsed.MagicValue, 65535);
    EXPECT_EQ(parsed.ConstantCount, 0);
    // The halves of a part number from two tokens.
    const AD_SYS_TABLE_CONSTANT_T halves[] = {{258, 0x0001}, {257, 0xE240}, {288, 7}};
    // Token 258 carries the high half and 257 the low half: 0x0001 and 0xE240 make 0x1E240, which
    // is 123456.
    ParseDasConfigConstant(&parsed, halves, 3);
    EXPECT_EQ(parsed.PartNumber, 123456u);
    EXPECT_EQ(parsed.SecondPartRevision, 7);
}

// A tag of 0 means that neither node nor link could supply one, so valid tags must skip it.
TEST(DasFlatApi, CommandTagsOfNodesAndLinks) {
    EXPECT_EQ(GetDasCommandTag(0x0102), 0);  // neither link nor node
    joinLinkWithAnEmptyNode();
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(0x0102);
    ASSERT_NE(record, nullptr);
    record->ActionTag = 10;
    EXPECT_EQ(GetDasCommandTag(0x0102), 11);
    EXPECT_EQ(GetDasCommandTag(0x0102), 12);
    // After 63 the tag wraps to 1 and not to 0.
    record->ActionTag = 63;
    EXPECT_EQ(GetDasCommandTag(0x0102), 1);
    // Node 0x0109 does not exist: the link's own tag, which moves on.
    const uint8_t linkTag = GetDasCommandTag(0x0109);
    // Only the change from one call to the next is checked, since the link's starting tag is not
    // fixed here.
    EXPECT_NE(linkTag, 0);
    EXPECT_NE(GetDasCommandTag(0x0109), linkTag);
}

// Lines go into two different logs to show that one flush empties all of them, not just log 0.
TEST(DasFlatApi, FlushingTakesEveryLog) {
    DasData::sInstance.LogText(0x0100, 0, "first line");
    DasData::sInstance.LogText(0x0100, 5, "fifth line");
    testing::internal::CaptureStdout();
    FlushDasLogs(true);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Equal first and last positions mean the line was printed no more than once. They are also
    // equal when it is absent, which is why the next check is needed.
    EXPECT_EQ(printed.find("first line"), printed.rfind("first line"));
    EXPECT_NE(printed.find("first line"), std::string::npos);
    EXPECT_NE(printed.find("fifth line"), std::string::npos);
    EXPECT_EQ(printed.find("fifth line"), printed.rfind("fifth line"));
    for (uint32_t log = 0; log < DAS_LOGS; ++log) EXPECT_EQ(DasData::sInstance.GetLogSize(log), 0u) << log;

    DasData::sInstance.LogText(0x0100, 0, "quiet line");
    testing::internal::CaptureStdout();
    FlushDasLogs(false);
    // With false the logs are emptied without printing, so the text is dropped.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(DasData::sInstance.GetLogSize(0), 0u);
}

// What the update hook saw of the frame log when it ran.
std::string gLogSeenByHook;
// A global, because the hook is a lambda without captures and has no other way to hand its
// argument to the test.
uint16_t gElapsedSeenByHook = 0;

// The order is proven by what the hook finds: the address line is written by the model's task
// during the same UpdateDasData call, so it can be in the log only if the task ran first. The text
// function is installed to carry that line into the logs of DasData.
TEST(DasFlatApi, TheModelsTaskRunsBeforeTheUpdateHook) {
    SetDasTextLogFunction(
        [](AN_LS_ID_T id, uint32_t log, const char* text) { DasData::sInstance.LogText(id, log, text); });
    SetDasUpdateFunction([](uint16_t elapsed) {
        CxString text;
        DasData::sInstance.GetLog(DAS_LOG_FRAME, text, false);
        gLogSeenByHook.assign(text.begin(), text.end());
        gElapsedSeenByHook = elapsed;
    });
    // The adapter watch of the model's task announces a new address.
    ENetData.LocalIp = 169 | 254 << 8 | 10 << 16 | 20u << 24;
    // The address set above has its first octet in the lowest byte, so it prints as 169.254.10.20.
    // The 7 must reach the hook unchanged.
    UpdateDasData(7);
    EXPECT_NE(gLogSeenByHook.find("IP address: 169.254.10.20"), std::string::npos);
    EXPECT_EQ(gElapsedSeenByHook, 7);
    // The functions stay installed until replaced, so they are removed before another test calls
    // UpdateDasData.
    SetDasUpdateFunction(nullptr);
    SetDasTextLogFunction(nullptr);
}

TEST(DasFlatApi, LinkCountersClockRequestsAndNamedValues) {
    ENetStatistics.RxCounter = 41;
    ENetStatistics.TxCounter = 17;
    // The third argument selects received (0) or sent (1) messages. The other link and the other
    // second argument give 0 and not these counters.
    EXPECT_EQ(GetDasLinkMessageCount(0, 0, 0), 41u);
    EXPECT_EQ(GetDasLinkMessageCount(0, 0, 1), 17u);
    EXPECT_EQ(GetDasLinkMessageCount(1, 0, 0), 0u);
    EXPECT_EQ(GetDasLinkMessageCount(0, 3, 0), 0u);

    Kelvane::test::openPowerSourceNode(0);
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(0x0100);
    ASSERT_NE(record, nullptr);
    // GetDasMainSystem returns the live record, so flags written here are what SetDasRealTimeClock
    // sees. It only marks the request with DAS_FLAG_SET_TIME, and only for a node that is online.
    record->Flags = 0;
    EXPECT_FALSE(SetDasRealTimeClock(0x0100));  // offline
    EXPECT_EQ(record->Flags & DAS_FLAG_SET_TIME, 0);
    record->Flags = DAS_FLAG_ONLINE;
    EXPECT_TRUE(SetDasRealTimeClock(0x0100));
    EXPECT_NE(record->Flags & DAS_FLAG_SET_TIME, 0);
    EXPECT_FALSE(SetDasRealTimeClock(0x0507));

    const uint8_t preset = Kelvane::test::kPowerSourcePresetTable;
    DAS_DATA_VALUE16_T trim{42, 0x01};
    ASSERT_EQ(SetDasValue16(0x0100, &trim, preset, 0, 1), 0);
    // The field is looked up by its name. An unknown or null name gives 0, which a caller cannot
    // tell from a stored 0.
    EXPECT_EQ(GetDasValue(0x0100, "trim", preset, 0), 42);
    EXPECT_EQ(GetDasValue(0x0100, "no such field", preset, 0), 0);
    EXPECT_EQ(GetDasValue(0x0100, nullptr, preset, 0), 0);
}

}  // namespace
