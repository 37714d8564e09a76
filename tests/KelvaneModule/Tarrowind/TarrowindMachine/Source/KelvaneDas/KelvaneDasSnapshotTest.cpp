// The info, life, input and program-list snapshots over a node played by a host rig, and the
// part-number texts they share.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasText.h"
#include "FeedbackScript.h"
#include "KelvaneDas/KelvaneDas.h"
#include "KelvaneDasRig.h"

namespace Kelvane::test {
namespace {

using KelvaneApi::KelvaneMachine;
using KelvaneApi::KelvaneMachineInfo;
using KelvaneApi::KelvaneMachineInput;
using KelvaneApi::KelvaneMachineLife;
using KelvaneApi::KelvaneMachineProgramList;

// Takes the length from the string, for functions that expect the other string type.
CxString cx(const std::string& text) { return CxString(text.begin(), text.end()); }

TEST(KelvaneDasPartNumber, TextsAndRevisions) {
    struct Case {
        const char* text;
        uint32_t partNumber;
        uint16_t revision;
    } cases[] = {
        {"123456B", 123456, 64},
        {"123456AB3", 123456, 1091},
        {"123456", 123456, 0},
        {"123456-5", 123456, 5},
        {"123456b12", 123456, 76},
        {"9J", 9, 9 * 32},
        {"9P", 9, 14 * 32},
        {"9I", 9, 8 * 32},
        {"9ZZ31", 9, (24 * 32 + 24) * 32 + 31},
        {"7A40", 7, 32 + 8},
        {"", 0, 0},
        {"ABC", 0, (1 * 32 + 2) * 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both start at 1, so a text that leaves an output untouched would show in the cases that
        // expect 0.
        uint32_t part = 1;
        uint16_t revision = 1;
        DasApi::DasData::GetPartNumber(cx(c.text), part, revision);
        EXPECT_EQ(part, c.partNumber);
        EXPECT_EQ(revision, c.revision);
    }
    // The way back: 1091 splits into 1, 2 and 3 and gives AB3. A zero number is left out, as in B,
    // and a revision without letters gets a dash, as in -5. The buffer is reused, so each text is
    // compared before the next call.
    char buffer[kDasRevisionTextSize + 1];
    EXPECT_STREQ(GetDasRevisionText(1091, buffer), "AB3");
    EXPECT_STREQ(GetDasRevisionText(64, buffer), "B");
    EXPECT_STREQ(GetDasRevisionText(5, buffer), "-5");
}

class KelvaneDasSnapshotTest : public ::testing::Test {
  protected:
    // The feedback set by the input tests is shared beyond the fixture; clearing it keeps one
    // test's wire feeder flags out of the next.
    ~KelvaneDasSnapshotTest() override { clearFeedback(); }
    // Stores a text on the node under its symbol. A failed assertion in here leaves this helper
    // but not the calling test, which carries on.
    void setInformation(size_t index, uint16_t symbol, const std::string& text) {
        ASSERT_TRUE(node().GetDataSet().SetInformation(index, reinterpret_cast<const uint8_t*>(text.data()),
                                                       text.size(), symbol));
    }
    DasApi::DasDataNode& node() { return rig.host.node(); }

    KelvaneDasRig rig;
    KelvaneDasApi::KelvaneDas& das = rig.das;
};

TEST_F(KelvaneDasSnapshotTest, Info) {
    setInformation(0, 1546, "K4321-7");
    setInformation(1, 1548, "100234");
    // Texts are cut at 16 characters, here "BOARD " and ten digits, and the one below ends at its
    // first control character.
    setInformation(2, 1552, "BOARD 12345678901234567890");
    setInformation(3, 1558, "654321B\r\nrest");
    setInformation(4, 1545, "");
    KelvaneMachineInfo info;
    ASSERT_TRUE(das.mInfo.GetInfo(info, false));
    using I = KelvaneMachineInfo;
    EXPECT_TRUE(info.mFlagArray[I::eFlagValid]);
    EXPECT_STREQ(info.mTextArray[I::eTextMachineStockNumber], "K4321-7");
    EXPECT_STREQ(info.mTextArray[I::eTextMachineSerialNumber], "100234");
    EXPECT_STREQ(info.mTextArray[I::eTextBoardUniqueIdentifier], "BOARD 1234567890");
    EXPECT_STREQ(info.mTextArray[I::eTextDataProgramSet], "654321B");
    // The rig supplies this text; the test does not set it.
    EXPECT_STREQ(info.mTextArray[I::eTextPowerSourceFirmware], "123456AB3");
    EXPECT_STREQ(info.mTextArray[I::eTextNetworkSerialNumber], "");
    EXPECT_EQ(info.mCountArray[I::eCountTokenRevision], 32u);
    // Texts that start with a digit are part numbers.
    EXPECT_EQ(info.mInformationArray[I::eTextPowerSourceFirmware].PartNumber, 123456u);
    EXPECT_EQ(info.mInformationArray[I::eTextPowerSourceFirmware].PartRevision, 1091u);
    EXPECT_EQ(info.mInformationArray[I::eTextDataProgramSet].PartRevision, 64u);
    // K4321-7 starts with a letter, so it is kept as text and its part number stays 0.
    EXPECT_EQ(info.mInformationArray[I::eTextMachineStockNumber].PartNumber, 0u);

    // The serial number stands in for an empty asset text, unless it starts with "_".
    ASSERT_TRUE(das.mInfo.GetInfo(info, true));
    EXPECT_STREQ(info.mTextArray[I::eTextNetworkSerialNumber], "100234");
    setInformation(1, 1548, "_100234");
    ASSERT_TRUE(das.mInfo.GetInfo(info, true));
    EXPECT_STREQ(info.mTextArray[I::eTextNetworkSerialNumber], "");
    // A text of its own is used whatever the serial number looks like.
    setInformation(4, 1545, "ASSET 7");
    ASSERT_TRUE(das.mInfo.GetInfo(info, true));
    EXPECT_STREQ(info.mTextArray[I::eTextNetworkSerialNumber], "ASSET 7");

    // The refresh asks the host for the texts again.
    node().GetHost().SetStatus(DAS_HOST_STATUS_INFORMATION);
    EXPECT_TRUE(das.RequestItemRefresh(KelvaneMachine::eItemInfo));
    EXPECT_FALSE(node().GetHost().StatusIsSet(DAS_HOST_STATUS_INFORMATION));
    // Without a valid configuration the refresh is refused and the lookup gives an empty text,
    // although the node still stores one for 1548.
    das.mData.mConfigurationIsValid = false;
    EXPECT_FALSE(das.RequestItemRefresh(KelvaneMachine::eItemInfo));
    EXPECT_STREQ(das.mInfo.GetInfoText(1548), "");

    node().ClearNodeValidFlags(DAS_VALID_CONFIG);
    // The same object held a valid result before, so the call has to take the valid flag down
    // itself.
    EXPECT_FALSE(das.mInfo.GetInfo(info, true));
    EXPECT_FALSE(info.mFlagArray[I::eFlagValid]);
}

TEST_F(KelvaneDasSnapshotTest, Life) {
    const uint8_t list = node().GetNodeConfig().Index.LifeList;
    ASSERT_LT(list, node().GetConfigListCount());
    // Counts and times alternate, and each symbol belongs to the value at the same position below.
    const uint16_t symbols[] = {2829, 2830, 2831, 2832, 2915, 2916};
    const uint32_t values[] = {12, 3600, 10, 3000, 2, 100000};
    // The new entries go behind those the rig already has, so the existing ones keep their
    // positions.
    size_t entry = node().GetConfigListEntryCount(list);
    for (size_t i = 0; i < 6; ++i) {
        DasApi::DasDataListEntry added;
        added.mSet.EntryID = symbols[i];
        ASSERT_TRUE(node().SetConfigListEntry(added, list, entry));
        while (node().GetLifeCount() < entry) ASSERT_TRUE(node().SetLifeCounter(node().GetLifeCount(), 0));
        ASSERT_TRUE(node().SetLifeCounter(entry, values[i]));
        ++entry;
    }
    // The container keeps its own configuration, whose count has to grow with the list for the
    // added counters to be included.
    das.mData.mConfiguration.LifeCount = static_cast<uint16_t>(entry);

    KelvaneMachineLife life;
    ASSERT_TRUE(das.mLife.GetLife(life));
    using L = KelvaneMachineLife;
    EXPECT_TRUE(life.mFlagArray[L::eFlagValid]);
    EXPECT_EQ(life.mCountArray[L::eCountArcs], 12u);
    EXPECT_EQ(life.mCountArray[L::eCountWelds], 10u);
    EXPECT_EQ(life.mCountArray[L::eCountResetSettings], 2u);
    EXPECT_EQ(life.mTimerArray[L::eTimerArcs], 3600u);
    EXPECT_EQ(life.mTimerArray[L::eTimerWelds], 3000u);
    // This value is scaled by 60000000, the factor from minutes to microseconds: 100000 becomes
    // 6000000000000, which needs 64 bits. The two timers above are passed on unchanged.
    EXPECT_EQ(life.mTimeArray[L::eTimeResetSettings], 6000000000000ull);
    // No delta counters were read.
    EXPECT_EQ(das.mLife.GetLifeCounter(2829, true), 0u);
    EXPECT_EQ(das.mLife.GetLifeCounter(1, false), 0u);
}

TEST_F(KelvaneDasSnapshotTest, Input) {
    using N = KelvaneMachineInput;
    KelvaneMachineInput input;
    rig.machine.valid[KelvaneMachine::eItemInput] = true;
    const uint32_t before = rig.machine.mChangeCounter[KelvaneMachine::eItemInput];
    // The low byte belongs to the left side and the high byte to the right. With 0x3 the left
    // signals are known and inactive; the high byte is 0, so the right ones are invalid.
    setFeedback(FeedbackStore::WireFeeder, {{1127, 0x3}});
    das.mInput.Update();
    das.mInput.GetInput(input, false);
    EXPECT_EQ(input.mSignalArray[N::eSignalLeftTrigger].ActiveState, N::eStateInactive);
    EXPECT_EQ(input.mSignalArray[N::eSignalLeftAdvance].ActiveState, N::eStateInactive);
    EXPECT_EQ(input.mSignalArray[N::eSignalRightTrigger].ActiveState, N::eStateInvalid);
    EXPECT_EQ(input.mSignalArray[N::eSignalLeftTrigger].ChangeCounter, 1u);
    // Several signals changed in this update, but the item's counter goes up by one.
    EXPECT_EQ(rig.machine.mChangeCounter[KelvaneMachine::eItemInput], before + 1);

    // Adding 0x04 makes the left trigger and advance active. The bit 0x08 is set in the high byte
    // alone, so ignore is active on the right and inactive on the left.
    setFeedback(FeedbackStore::WireFeeder, {{1127, 0x0F07}});
    das.mInput.Update();
    das.mInput.GetInput(input, true);
    EXPECT_EQ(input.mSignalArray[N::eSignalLeftTrigger].ActiveState, N::eStateActive);
    EXPECT_EQ(input.mSignalArray[N::eSignalLeftAdvance].ActiveState, N::eStateActive);
    EXPECT_EQ(input.mSignalArray[N::eSignalLeftIgnore].ActiveState, N::eStateInactive);
    EXPECT_EQ(input.mSignalArray[N::eSignalRightTrigger].ActiveState, N::eStateActive);
    EXPECT_EQ(input.mSignalArray[N::eSignalRightIgnore].ActiveState, N::eStateActive);
    // Reading with true copies first and clears afterwards: this copy still has both changes, from
    // invalid to inactive and then to active, and no latched state. The next read shows counters
    // of 0 and the active state latched.
    EXPECT_EQ(input.mSignalArray[N::eSignalLeftTrigger].ChangeCounter, 2u);
    EXPECT_EQ(input.mSignalArray[N::eSignalLeftTrigger].LatchedState, N::eStateInvalid);

    das.mInput.GetInput(input, true);
    for (const N::SignalStruct& signal : input.mSignalArray) EXPECT_EQ(signal.ChangeCounter, 0u);
    EXPECT_EQ(input.mSignalArray[N::eSignalLeftTrigger].LatchedState, N::eStateActive);

    // The same flags again change nothing; a reset makes every signal invalid.
    das.mInput.Update();
    das.mInput.GetInput(input, false);
    EXPECT_EQ(input.mSignalArray[N::eSignalLeftTrigger].ChangeCounter, 0u);
    das.mInput.Reset(0);
    das.mInput.GetInput(input, false);
    EXPECT_EQ(input.mSignalArray[N::eSignalLeftTrigger].ActiveState, N::eStateInvalid);
}

// The wire feeder broadcasts its inputs from the start, often before the machine's configuration
// is read: inputs that never change afterwards must still be counted once the item is valid.
TEST_F(KelvaneDasSnapshotTest, InputTakenInBeforeTheMachineIsConfiguredIsCountedOnceItIs) {
    using N = KelvaneMachineInput;
    rig.machine.valid[KelvaneMachine::eItemInput] = false;
    setFeedback(FeedbackStore::WireFeeder, {{1127, 0x0007}});
    das.mInput.Update();
    // Taken after the first update, so anything that update may have counted is left out and the
    // one expected change must come from the second.
    const uint32_t before = rig.machine.mChangeCounter[KelvaneMachine::eItemInput];

    rig.machine.valid[KelvaneMachine::eItemInput] = true;
    // The flags are the same as before; what makes this update count is that the item has become
    // valid.
    das.mInput.Update();
    EXPECT_EQ(rig.machine.mChangeCounter[KelvaneMachine::eItemInput], before + 1);
    KelvaneMachineInput input;
    das.mInput.GetInput(input, false);
    EXPECT_EQ(input.mSignalArray[N::eSignalLeftTrigger].ActiveState, N::eStateActive);
    EXPECT_EQ(input.mSignalArray[N::eSignalLeftIgnore].ActiveState, N::eStateInactive);
}

TEST_F(KelvaneDasSnapshotTest, ProgramList) {
    const uint8_t table = node().GetNodeConfig().Index.StatusTable;
    // Finds the field of a token in the status table and writes its value there. Index 255 means
    // the table has no such token, and 0 from the write means success.
    auto setStatusToken = [&](uint16_t token, uint16_t value) {
        const uint8_t field = node().GetConfigTableFieldIndex(table, token);
        ASSERT_NE(field, 255);
        DAS_DATA_VALUE16_T set{value, 0};
        ASSERT_EQ(node().GetDataSet().SetValue16(&set, table, 0, field), 0);
    };
    // 350 programs exceed the 300 rows of the list, so the rows stop at 300 while the valid count
    // stays 350. The 400 set below is held to the valid count and comes back as 350.
    setStatusToken(1049, 350);
    setStatusToken(1050, 400);
    // Kept on the heap because the list carries its 300 rows inside the object.
    auto list = std::make_unique<KelvaneMachineProgramList>();
    EXPECT_TRUE(das.mProgramList.GetProgramList(*list));
    EXPECT_EQ(list->mFieldEntryCount, 300u);
    EXPECT_EQ(list->mValidProgramCount, 350u);
    EXPECT_EQ(list->mStandardProgramCount, 350u);
    // Row 299 is the last one, so this also shows that the rows are filled to the end.
    EXPECT_EQ(list->mFieldArray[299][KelvaneMachineProgramList::eFieldGroupID].Field.ui16, 4352);
    EXPECT_EQ(list->mFieldArray[299][KelvaneMachineProgramList::eFieldWireType].Field.ui16, 65534);
    // 0x2020 is two spaces, two characters packed into one 16-bit field.
    EXPECT_EQ(list->mFieldArray[0][KelvaneMachineProgramList::eFieldTextPart1].Field.ui16, 0x2020);

    // No valid programs means no list: the call fails and also sets the row count of the reused
    // object back from 300 to 0.
    setStatusToken(1049, 0);
    EXPECT_FALSE(das.mProgramList.GetProgramList(*list));
    EXPECT_EQ(list->mFieldEntryCount, 0u);
    das.mData.mConfigurationIsValid = false;
    EXPECT_FALSE(das.mProgramList.GetProgramList(*list));
    uint32_t part = 0;
    uint16_t revision = 0;
    EXPECT_FALSE(das.mProgramList.GetProgramPartNumber(0, part, revision));
    EXPECT_FALSE(das.RequestItemRefresh(KelvaneMachine::eItemProgramList));
    // Putting the flag back is enough for the refresh to be accepted, so the refusal above came
    // from the configuration alone.
    das.mData.mConfigurationIsValid = true;
    EXPECT_TRUE(das.RequestItemRefresh(KelvaneMachine::eItemProgramList));
}

}  // namespace
}  // namespace Kelvane::test
