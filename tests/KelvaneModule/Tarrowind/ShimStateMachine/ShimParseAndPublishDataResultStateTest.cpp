/*
 * Checks how the machine's slot list is turned into memory slot entries and global settings, and
 * which of them are published. poll() runs a complete action from idle, for tests about change
 * detection from one poll to the next; parse() enters the parsing state directly with a prepared
 * result list, for tests about single fields and failures. In that list the first field set of all
 * requested slots comes first, followed by the second set in the same order, and the expected
 * error texts use these positions. A successful parse takes its request off the queue, while a
 * failed one leaves it at the front.
 */
#include <gtest/gtest.h>

#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimParseAndPublishDataResultState.h"
#include "ShimStateRig.h"

namespace {

using KelvaneApi::KelvaneMachineSlot;
using KelvaneTest::ShimStateRig;

const char* const kReport = "memory_slot_settings_report";
const char* const kGlobal = "memory_slot_settings_global_reply";

// Polling is off so that idle adds no requests of its own; the front request is the one a test
// queued.
class ShimParseAndPublishTest : public ::testing::Test {
  protected:
    ShimParseAndPublishTest() {
        rig.makeReady();
        rig.setLifeResetCounter(0);
        rig.data->pollingIsActive = false;
    }

    // Runs one poll of the active slot against the given global settings.
    State* poll(const std::vector<uint16_t>& globals = ShimStateRig::imperialGlobals()) {
        // Messages and visited states of earlier polls are dropped, so a test sees what this poll
        // alone published. The remembered settings in rig.data survive, and the change detection
        // depends on them.
        rig.publisher.messages.clear();
        rig.visited.clear();
        rig.queue(ShimActionRequest::POLL, {0xFFFF});
        rig.scriptReadBack({0xFC01}, globals);
        return rig.runAction();
    }

    // Parses the machine's result list for the front request in one pass of the state.
    State* parse() {
        // The states that normally come before are skipped, so the caller must have queued the
        // request and filled the result list first.
        rig.enter(&rig.parseAndPublish);
        rig.step();
        return rig.current;
    }

    ShimStateRig rig;
};

// The first poll publishes both messages because nothing is known yet, the identical second one
// publishes nothing, and the third differs in the units alone and so sends just the global reply.
TEST_F(ShimParseAndPublishTest, APollReportsOnlyWhatChanged) {
    ASSERT_EQ(poll(), &rig.idle);
    EXPECT_EQ(rig.publisher.on(kReport).size(), 1u);
    ASSERT_EQ(rig.publisher.on(kGlobal).size(), 1u);
    EXPECT_EQ(rig.data->lastKnownActiveMemorySlotEntry.mSlotId, 1);
    EXPECT_TRUE(rig.data->lastKnownActiveMemorySlotEntry.mIsActive);

    ASSERT_EQ(poll(), &rig.idle);
    EXPECT_TRUE(rig.publisher.messages.empty());

    std::vector<uint16_t> metric = ShimStateRig::imperialGlobals();
    metric[5] = 49158;
    ASSERT_EQ(poll(metric), &rig.idle);
    const auto replies = rig.publisher.on(kGlobal);
    ASSERT_EQ(replies.size(), 1u);
    auto& reply = replies[0].as<Kelvane::GlobalMemorySlotDownload>();
    EXPECT_EQ(reply.get_MetricUnits(), 2u);
    EXPECT_EQ(reply.get_LanguageIndex(), 17u);
    EXPECT_EQ(reply.get_LockCode(), 0);
    // After a change the last known settings still hold the value from before (1), while the
    // current ones hold the value just read (2).
    EXPECT_EQ(rig.data->lastKnownGlobalMemorySlotSettings.get_MetricUnits(), 1u);
    EXPECT_EQ(rig.data->currentGlobalMemorySlotSettings.get_MetricUnits(), 2u);
}

// A failed publish must not count as delivered. If the new units were remembered as sent, the
// following poll would see no difference and the change would be lost.
TEST_F(ShimParseAndPublishTest, AGlobalChangeWhoseReplyFailedIsSentByTheNextPoll) {
    ASSERT_EQ(poll(), &rig.idle);
    std::vector<uint16_t> metric = ShimStateRig::imperialGlobals();
    metric[5] = 49158;
    // Publish results are negative errno values: -5 is EIO, which gives the "Input/output error"
    // text, and -32 in the next test is EPIPE, "Broken pipe".
    rig.publisher.result = -5;
    EXPECT_EQ(poll(metric), &rig.error);
    EXPECT_EQ(rig.data->stateErrors.back(),
              "ShimParseAndPublishDataResultState::PublishGlobalSlotData() -- failed to publish data result. "
              "errno = "
              "Input/output error");
    // One pass of the error state returns to idle, from where the next poll can start.
    rig.step();
    ASSERT_EQ(rig.current, &rig.idle);

    rig.publisher.result = 0;
    ASSERT_EQ(poll(metric), &rig.idle);
    const auto replies = rig.publisher.on(kGlobal);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].as<Kelvane::GlobalMemorySlotDownload>().get_MetricUnits(), 2u);
}

// On a first poll the slot report goes out before the global reply, so the error names
// PublishRetrievedData(). Neither message was delivered, and the next poll has to send both.
TEST_F(ShimParseAndPublishTest, ASlotChangeWhoseReportFailedIsSentByTheNextPoll) {
    rig.publisher.result = -32;
    EXPECT_EQ(poll(), &rig.error);
    EXPECT_EQ(rig.data->stateErrors.back(),
              "ShimParseAndPublishDataResultState::PublishRetrievedData() -- failed to publish data result. "
              "errno = "
              "Broken pipe");
    rig.step();
    rig.publisher.result = 0;
    ASSERT_EQ(poll(), &rig.idle);
    EXPECT_EQ(rig.publisher.on(kReport).size(), 1u);
    EXPECT_EQ(rig.publisher.on(kGlobal).size(), 1u);
}

TEST_F(ShimParseAndPublishTest, WithoutAClientNothingIsPublished) {
    rig.data->client = nullptr;
    EXPECT_EQ(poll(), &rig.error);
    EXPECT_EQ(rig.data->stateErrors.back(),
              "ShimParseAndPublishDataResultState::PublishRetrievedData() -- event client is a nullptr.");
    EXPECT_TRUE(rig.publisher.messages.empty());
}

// With 0xFC05 active, a poll that read just 0xFC01 is still reported, and the last known active
// entry stays empty with id 0. A poll of two slots is expected to contain the active one, so its
// absence is an error.
TEST_F(ShimParseAndPublishTest, APollOfSlotsWithoutTheActiveOneFailsUnlessItReadOnlyOne) {
    rig.machine->activeVirtualSlot = 0xFC05;
    rig.queue(ShimActionRequest::POLL, {0xFC01});
    rig.data->indexOfReadonlySlots = 0;
    rig.scriptReadBack({0xFC01}, ShimStateRig::imperialGlobals());
    EXPECT_EQ(parse(), &rig.idle);
    EXPECT_EQ(rig.publisher.on(kReport).size(), 1u);
    EXPECT_EQ(rig.data->lastKnownActiveMemorySlotEntry.mSlotId, 0);
    EXPECT_FALSE(rig.data->lastKnownActiveMemorySlotEntry.mIsActive);

    rig.queue(ShimActionRequest::POLL, {0xFC01, 0xFC02});
    rig.scriptReadBack({0xFC01, 0xFC02}, ShimStateRig::imperialGlobals());
    EXPECT_EQ(parse(), &rig.error);
    EXPECT_EQ(
        rig.data->stateErrors.back(),
        "ShimParseAndPublishDataResultState::UpdateLastKnownActiveSlotData() -- (NOTE - this is normal if a "
        "settings reset occurred while polling) Couldn't find the active slot among the slot entries.");
}

// With two requested slots the result list has indexes 0 and 1 for set one and 2 and 3 for set
// two. Index 1 is therefore set one of the second slot, 0xFFFF = 65535, and index 3 is set two of
// the second slot, 0xFC02 = 64514.
TEST_F(ShimParseAndPublishTest, ASlotFetchThatThrowsFailsTheStepInsteadOfReusingTheSlotBefore) {
    rig.queue(ShimActionRequest::RETRIEVE_MEMORY_SLOTS, {0xFC01, 0xFFFF});
    rig.scriptReadBack({0xFC01, 0xFC02});
    rig.machine->throwingIndex = 1;
    EXPECT_EQ(parse(), &rig.error);
    // The first slot parsed well, yet it is not reported either: publishing waits until the whole
    // list has been parsed.
    EXPECT_TRUE(rig.publisher.messages.empty());
    EXPECT_EQ(rig.data->stateErrors.back(),
              "ShimParseAndPublishDataResultState::ParseRetrievedData() -- failed to get slot from slot list "
              "readonly "
              "set #1. Slot index = 1, virtual slot = 65535");

    // The error state, which would drop the failed request, is not stepped here, so the test
    // removes it; otherwise parse() would read the old request again.
    rig.data->requestQueue.PopFront();
    rig.queue(ShimActionRequest::RETRIEVE_MEMORY_SLOTS, {0xFC01, 0xFC02});
    rig.machine->throwingIndex = 3;
    EXPECT_EQ(parse(), &rig.error);
    EXPECT_EQ(rig.data->stateErrors.back(),
              "ShimParseAndPublishDataResultState::ParseRetrievedData() -- failed to get slot from slot list "
              "readonly "
              "set #2. Slot index = 3, virtual slot = 64514");
}

TEST_F(ShimParseAndPublishTest, ASlotShortOfFieldsOrForAnotherSlotFailsWithoutPublishing) {
    rig.queue(ShimActionRequest::RETRIEVE_MEMORY_SLOTS, {0xFC01});
    rig.scriptReadBack({0xFC01});
    // Set one has 63 fields, 0 to 62. Cutting it to 62 removes the last index, which is the one
    // the error text names.
    rig.machine->resultSlots.mSlotVector[0].mFieldVector.resize(62);
    EXPECT_EQ(parse(), &rig.error);
    EXPECT_TRUE(rig.publisher.messages.empty());
    EXPECT_TRUE(
        rig.hasError("ShimParseAndPublishDataResultState::ParseReadonlySlot1() -- exception thrown when "
                     "indexing into slot's field array. slotFieldIndex = 62, actual virtual slot = 64513"));
    EXPECT_EQ(rig.data->stateErrors.back(),
              "ShimParseAndPublishDataResultState::ParseRetrievedData() -- failed to parse readonly slot "
              "readonly set "
              "#1. Slot index = 0, virtual slot = 64513");
    // What was read before the missing field stays.
    EXPECT_EQ(rig.data->memorySlotEntries.at(0).mADT_CRATER_VOLTAGE, 100 + 60);

    rig.data->requestQueue.PopFront();
    rig.queue(ShimActionRequest::RETRIEVE_MEMORY_SLOTS, {0xFC02});
    rig.scriptReadBack({0xFC02});
    // Field 0 carries the virtual slot number. With one requested slot, list index 1 is its second
    // set, which now claims 0xFC03 = 64515 where 0xFC02 = 64514 was asked for.
    rig.machine->resultSlots.mSlotVector[1].mFieldVector[0].Value = 0xFC03;
    EXPECT_EQ(parse(), &rig.error);
    EXPECT_TRUE(
        rig.hasError("ShimParseAndPublishDataResultState::ParseReadonlySlot2() -- the virtual slot in the "
                     "slot list is different than expected. expected virtual slot = 64514, actual virtual "
                     "slot = 64515"));
    EXPECT_EQ(rig.data->stateErrors.back(),
              "ShimParseAndPublishDataResultState::ParseRetrievedData() -- failed to parse readonly slot set "
              "#2. Slot "
              "index = 1, virtual slot = 64514");
    EXPECT_TRUE(rig.publisher.messages.empty());
}

TEST_F(ShimParseAndPublishTest, SetTwoGivesTheControlByteThePartTextAndTheProgramWords) {
    // Index 15 belongs to slot 16, which is 0xFC88: the right-hand slots follow the eight left
    // ones, so 8 + 8 = 16.
    rig.data->memorySlotModifiableSettings[15] = false;
    rig.queue(ShimActionRequest::RETRIEVE_MEMORY_SLOTS, {0xFC88, 0xFC01});
    rig.scriptReadBack({0xFC88, 0xFC01});
    // Two slots were requested, so list index 2 is the second set of the first one, 0xFC88. The
    // other slot keeps its scripted values and serves as the contrast below.
    auto& set2 = rig.machine->resultSlots.mSlotVector[2].mFieldVector;
    set2[16].Value = 49157;  // not synergic
    set2[17].Value = 49179;  // dual schedule by switch
    set2[18].Value = 49235;  // limits from memory
    // Each word holds two characters, low byte first: 65 | (66 << 8) gives "AB". The third word
    // has only a low byte, "E", and the fourth is zero.
    set2[19].Value = 65 | (66 << 8);
    set2[20].Value = 67 | (68 << 8);
    set2[21].Value = 69;
    set2[22].Value = 0;
    set2[25].Value = 49158;  // locked out
    ASSERT_EQ(parse(), &rig.idle) << ::testing::PrintToString(rig.data->stateErrors);

    const MemorySlotEntry& right8 = rig.data->memorySlotEntries.at(0);
    EXPECT_EQ(right8.mSlotId, 16);
    // The explicit length keeps the trailing zero bytes in the comparison; without it the string
    // would end after "ABCDE".
    EXPECT_EQ(right8.mPartText, std::string("ABCDE\0\0\0", 8));
    // 0x01 marks a right-hand slot, 0x20 the dual schedule by switch and 0x40 the limits from
    // memory. 0x04 is missing because the user may not modify slot 16, and 0x02 and 0x08 because
    // the slot is not synergic and is locked out.
    EXPECT_EQ(right8.mControlByte, 0x01 | 0x20 | 0x40);
    EXPECT_EQ(right8.mADT_PRESET_POSTFLOW, 200);
    EXPECT_EQ(right8.mADT_PROFILE_VOLTAGE, 214);
    EXPECT_EQ(right8.mADT_PGM_GROUP_ID, 7);
    EXPECT_EQ(right8.mADT_PRESET_PROCESS_ID, 100);
    EXPECT_EQ(right8.mADT_PRESET_BURNBACK_TIME, 161);
    EXPECT_FALSE(right8.mIsActive);
    const MemorySlotEntry& left1 = rig.data->memorySlotEntries.at(1);
    EXPECT_EQ(left1.mControlByte, 0x02 | 0x04 | 0x08);
    EXPECT_EQ(left1.mPartText, std::string("AB\0\0\0\0\0\0", 8));
    EXPECT_TRUE(left1.mIsActive);
    EXPECT_EQ(rig.publisher.on(kReport).size(), 2u);
}

TEST_F(ShimParseAndPublishTest, MetricSpeedsAreReportedInInchesPerMinute) {
    rig.data->currentGlobalMemorySlotSettings.set_MetricUnits(2);
    rig.queue(ShimActionRequest::RETRIEVE_MEMORY_SLOTS, {0xFC01});
    rig.scriptReadBack({0xFC01});
    auto& set1 = rig.machine->resultSlots.mSlotVector[0].mFieldVector;
    set1[18].Value = 1000;                                                  // preset speed
    set1[19].Value = 1000;                                                  // preset speed amperage
    set1[49].Value = 1000;                                                  // start speed
    rig.machine->resultSlots.mSlotVector[1].mFieldVector[10].Value = 1000;  // profile speed
    rig.machine->resultSlots.mSlotVector[1].mFieldVector[12].Value = 1000;  // profile speed delta
    ASSERT_EQ(parse(), &rig.idle);
    const MemorySlotEntry& entry = rig.data->memorySlotEntries.at(0);
    // 1000 / 2.54 = 393.7, which is rounded to 394; cutting off the fraction would give 393.
    EXPECT_EQ(entry.mADT_PRESET_SPEED, 394);
    EXPECT_EQ(entry.mADT_START_SPEED, 394);
    EXPECT_EQ(entry.mADT_PROFILE_SPEED, 394);
    // The amperage and the delta sit among the speed fields but are not converted, so they keep
    // their 1000 even with metric units.
    EXPECT_EQ(entry.mADT_PRESET_SPEED_AMPERAGE, 1000);
    EXPECT_EQ(entry.mADT_PROFILE_SPEED_DELTA, 1000);
}

TEST_F(ShimParseAndPublishTest, LeavingLocksAdjustmentsOfAnActiveSlotTheUserMayNotChange) {
    const uint16_t lockAdjust = 1 << 12;
    rig.data->memorySlotModifiableSettings[0] = false;
    rig.queue(ShimActionRequest::RETRIEVE_MEMORY_SLOTS, {0xFC01});
    rig.scriptReadBack({0xFC01});
    ASSERT_EQ(parse(), &rig.idle);
    EXPECT_NE(rig.data->flags.updatedSystemControlFlags & lockAdjust, 0);

    // The same slot is read again, still not modifiable, but now 0xFC02 is active and may be
    // changed. The bit clears, so the lock depends on the active slot and not on the one
    // retrieved.
    rig.machine->activeVirtualSlot = 0xFC02;
    rig.queue(ShimActionRequest::RETRIEVE_MEMORY_SLOTS, {0xFC01});
    ASSERT_EQ(parse(), &rig.idle);
    EXPECT_EQ(rig.data->flags.updatedSystemControlFlags & lockAdjust, 0);
}

TEST_F(ShimParseAndPublishTest, WeldControlReadBackOfAnotherSlotFails) {
    rig.queue(ShimActionRequest::DOWNLOAD_WELD_CONTROL);
    rig.data->requestQueue.Front().weldControlSlotToDownload.set_Id(3);
    // At least one value has to be flagged, since a weld control download without any does not
    // read a slot list back.
    rig.data->requestQueue.Front().weldControlSlotToDownload.set_ShouldSetArcLength(true);
    rig.machine->resultSlots.mSlotVector = {KelvaneTest::resultSlot(0xFC05, {1, 2, 3, 4}, 5)};
    EXPECT_EQ(parse(), &rig.error);
    EXPECT_EQ(
        rig.data->stateErrors.back(),
        "ShimParseAndPublishDataResultState::ParseWeldControlData() -- the virtual slot in the slot list is "
        "different than expected. expected virtual slot = 64515, actual virtual slot = 64517");

    rig.data->requestQueue.PopFront();
    rig.queue(ShimActionRequest::DOWNLOAD_WELD_CONTROL);
    rig.data->requestQueue.Front().weldControlSlotToDownload.set_Id(3);
    rig.data->requestQueue.Front().weldControlSlotToDownload.set_ShouldSetArcLength(true);
    // The slot number takes field 0, so two values fill indexes 1 and 2, and index 3 is the first
    // one missing.
    rig.machine->resultSlots.mSlotVector = {KelvaneTest::resultSlot(0xFC03, {1, 2}, 3)};
    EXPECT_EQ(parse(), &rig.error);
    EXPECT_EQ(
        rig.data->stateErrors.back(),
        "ShimParseAndPublishDataResultState::ParseWeldControlData() -- exception thrown when indexing into "
        "slot's field array. slotFieldIndex = 3, expected virtual slot = 64515, actual virtual slot = 64515 "
        "(if "
        "0, exception thrown when indexing into the virtual slot)");
    EXPECT_TRUE(rig.publisher.messages.empty());
}

TEST_F(ShimParseAndPublishTest, AGlobalSlotShortOfFieldsFails) {
    rig.queue(ShimActionRequest::DOWNLOAD_GLOBAL_SETTINGS);
    KelvaneMachineSlot slot;
    // The global slot has seven fields, so six leave out the last.
    slot.mFieldVector.resize(6);
    rig.machine->resultSlots.mSlotVector = {slot};
    EXPECT_EQ(parse(), &rig.error);
    // rfind() with position 0 matches at the start of the text alone, so this is a prefix check.
    // The remainder of the message is left open.
    EXPECT_EQ(rig.data->stateErrors.back().rfind(
                  "ShimParseAndPublishDataResultState::ParseGlobalSlotData() -- exception thrown.", 0),
              0u);
    EXPECT_TRUE(rig.publisher.messages.empty());
}

}  // namespace
