/*
 * Checks the behaviour the shim's states share: timeouts, transitions, readiness tests, value
 * conversion, the modifiability file and slot list building. Apart from the null-data check, each
 * test drives a ShimStateRig of its own, so errors, clock and temporary directory start fresh.
 * Timing tests enter a state, advance the fake clock and run one pass with step(), then look at
 * the current state and at the texts gathered in stateErrors. The other tests call the shared
 * methods directly through whichever state is handy.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimState.h"
#include "ShimStateRig.h"

namespace {

using KelvaneTest::ShimStateRig;
using std::chrono::milliseconds;

// The text carries the elapsed time, so tests that expect it must bring the clock to exactly 7001
// ms after the state was entered.
const char* const kTimedOut7001 = "ShimState::HandleTimeout() -- the current state timed out after 7001ms.";

TEST(ShimStateTest, RefusesNullData) { EXPECT_THROW(ShimErrorState(nullptr), std::exception); }

TEST(ShimStateTest, AStateThatStaysPast7000MillisecondsGoesToTheErrorState) {
    ShimStateRig rig;
    // An active machine keeps this state waiting, which leaves the clock as the only thing that
    // can move it on.
    rig.machine->active = true;
    rig.enter(&rig.waitForWeldEnd);

    // The limit itself is still allowed: at 7000 ms the state stays and records nothing, and one
    // millisecond more expires it.
    rig.clock.Advance(milliseconds(7000));
    rig.step();
    EXPECT_EQ(rig.current, &rig.waitForWeldEnd);
    EXPECT_TRUE(rig.data->stateErrors.empty());

    rig.clock.Advance(milliseconds(1));
    rig.step();
    EXPECT_EQ(rig.current, &rig.error);
    EXPECT_TRUE(rig.hasError(kTimedOut7001));
}

TEST(ShimStateTest, SuccessInThePassThatExpiresWins) {
    ShimStateRig rig;
    rig.machine->active = true;
    rig.enter(&rig.waitForWeldEnd);
    // The time is well past the limit, but the machine goes inactive before the pass runs, so the
    // state finds its condition met and moves on without a timeout error.
    rig.clock.Advance(milliseconds(9000));
    rig.machine->active = false;
    rig.step();
    EXPECT_EQ(rig.current, &rig.waitForNone);
    EXPECT_TRUE(rig.data->stateErrors.empty());
}

TEST(ShimStateTest, TheErrorStateHeldByAnActionResultReentersItselfAfter7000Milliseconds) {
    ShimStateRig rig;
    // With scripted results on, step() would clear the list before the pass, and the error result
    // that holds the state would be lost.
    rig.scriptResults = false;
    rig.machine->results = {{KelvaneApi::eActionResultError, 10, 0}};
    rig.enter(&rig.error);

    rig.clock.Advance(milliseconds(7001));
    rig.step();
    EXPECT_EQ(rig.current, &rig.error);
    // The current state alone can't tell staying from re-entering; the previous state being the
    // error state itself shows that a transition took place.
    EXPECT_EQ(rig.error.previousState, &rig.error);
    EXPECT_TRUE(rig.hasError(kTimedOut7001));

    // Its 7000 ms started again.
    rig.data->stateErrors.clear();
    // The clock now stands 14001 ms after the first entry, so an empty error list is only possible
    // if re-entry restarted the timing.
    rig.clock.Advance(milliseconds(7000));
    rig.step();
    EXPECT_TRUE(rig.data->stateErrors.empty());

    rig.machine->results = {{KelvaneApi::eActionResultNone, 0, 0}};
    rig.step();
    EXPECT_EQ(rig.current, &rig.idle);
    // The pass that leaves for idle ends its result queries with one that has release set.
    EXPECT_TRUE(rig.machine->resultQueries.back().release);
}

TEST(ShimStateTest, ATransitionToNoStateGoesToTheErrorState) {
    ShimStateRig rig;
    rig.enter(&rig.waitForWeldEnd);
    // Replaces the successor wired by the rig. The machine was not made active, so the wait ends
    // in the next pass and the transition is asked to go to null.
    rig.waitForWeldEnd.nextState = nullptr;
    rig.step();
    EXPECT_EQ(rig.current, &rig.error);
    EXPECT_EQ(rig.error.previousState, &rig.waitForWeldEnd);
    EXPECT_EQ(rig.data->stateErrors.back(), "Inside transitionFunction - to State is a nullptr.");
}

TEST(ShimStateTest, EachFailingReadinessTestRecordsItsText) {
    struct Case {
        const char* text;
        std::function<void(ShimStateRig&)> spoil;
    };
    using KelvaneApi::KelvaneMachineStatus;
    // Each case pairs the expected text with a change that breaks one condition of a machine made
    // ready by makeReady().
    const Case cases[] = {
        {"ShimState::CanApiActOnMemorySlots() -- kmt.GetStatus() returned false.",
         [](ShimStateRig& r) { r.machine->itemValid.reset(); }},
        {"ShimState::CanApiActOnMemorySlots() -- kmt.GetFlag(valid) returned false.",
         [](ShimStateRig& r) { r.machine->status.mFlagArray[KelvaneMachineStatus::eFlagValid] = false; }},
        {"ShimState::CanApiActOnMemorySlots() -- kmt's operating state is not idle.",
         [](ShimStateRig& r) {
             r.machine->status.mCountArray[KelvaneMachineStatus::eCountOperatingState] = 2;
         }},
        {"ShimState::CanApiActOnMemorySlots() -- kmt is in service mode.",
         [](ShimStateRig& r) { r.machine->activeSystemMode = 4104; }},
        {"ShimState::CanApiActOnMemorySlots() -- feeder is not an advanced level feeder.",
         [](ShimStateRig& r) {
             r.machine->status.mCountArray[KelvaneMachineStatus::eCountWireFeederLevel] = 2;
         }},
        {"ShimState::CanApiActOnMemorySlots() -- the active memory slot is not an advanced slot.",
         [](ShimStateRig& r) { r.machine->activeVirtualSlot = 0x1234; }},
        {"ShimState::CanApiActOnMemorySlots() -- kmt.IsActive() returned true.",
         [](ShimStateRig& r) { r.machine->active = true; }},
        {"ShimState::CanApiActOnMemorySlots() -- kmt's action result is not eActionResultNone.",
         [](ShimStateRig& r) {
             r.machine->results = {{KelvaneApi::eActionResultProcessing, 3, 0}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ShimStateRig rig;
        rig.makeReady();
        // Proves the machine was ready beforehand, so the refusals below come from the change made
        // by spoil.
        EXPECT_TRUE(rig.retrieve.CanApiActOnMemorySlots(true));
        c.spoil(rig);
        // The argument decides only whether the reason is recorded: false gives the same refusal
        // silently, true adds exactly one text.
        EXPECT_FALSE(rig.retrieve.CanApiActOnMemorySlots(false));
        EXPECT_TRUE(rig.data->stateErrors.empty());
        EXPECT_FALSE(rig.retrieve.CanApiActOnMemorySlots(true));
        ASSERT_EQ(rig.data->stateErrors.size(), 1u);
        EXPECT_EQ(rig.data->stateErrors.front(), c.text);
    }
}

TEST(ShimStateTest, GlobalSettingsConvertBetweenBusAndMachineValues) {
    Kelvane::GlobalMemorySlotDownload g;
    g.set_PresetJogSpeed(300);
    g.set_MetricUnits(2);
    g.set_Locked(2);
    g.set_LockCode(5);
    g.set_LanguageIndex(17);
    // Converts in place. The choices 1 and 2 become 49157 and 49158, the lock code moves up by
    // one, and the language goes into the low byte under 0x3F, so 17 (0x11) becomes 0x3F11.
    ShimState::ConvertToApiValues(g);
    EXPECT_EQ(g.get_PresetJogSpeed(), 300u);
    EXPECT_EQ(g.get_MetricUnits(), 49158u);
    EXPECT_EQ(g.get_Locked(), 49158u);
    EXPECT_EQ(g.get_LockCode(), 6);
    EXPECT_EQ(g.get_LanguageIndex(), 0x3F11u);
    ShimState::ConvertToQuorvantineValues(g);
    EXPECT_EQ(g.get_MetricUnits(), 2u);
    EXPECT_EQ(g.get_Locked(), 2u);
    EXPECT_EQ(g.get_LockCode(), 5);
    EXPECT_EQ(g.get_LanguageIndex(), 17u);

    struct Case {
        uint32_t metric, locked;
        int32_t lockCode;
        uint32_t language;
        uint32_t apiMetric, apiLocked;
        int32_t apiLockCode;
        uint32_t apiLanguage;
    };
    // Each row holds four bus values, then the four machine values expected. A locked value of 0
    // is treated like 1, 0xFFFF passes through unchanged in every field, and a choice of 3 is left
    // as it is.
    const Case toApi[] = {
        {1, 1, 0, 5, 49157, 49157, 1, 0x3F3E},       // 5 is no language
        {1, 0, 0, 0x0111, 49157, 49157, 1, 0x3F11},  // only the low byte counts
        {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
        {3, 3, 0, 63, 3, 3, 1, 0x3F3F},
    };
    for (const Case& c : toApi) {
        Kelvane::GlobalMemorySlotDownload v;
        v.set_MetricUnits(c.metric);
        v.set_Locked(c.locked);
        v.set_LockCode(c.lockCode);
        v.set_LanguageIndex(c.language);
        ShimState::ConvertToApiValues(v);
        EXPECT_EQ(v.get_MetricUnits(), c.apiMetric);
        EXPECT_EQ(v.get_Locked(), c.apiLocked);
        EXPECT_EQ(v.get_LockCode(), c.apiLockCode);
        EXPECT_EQ(v.get_LanguageIndex(), c.apiLanguage) << c.language;
    }

    // A high byte other than 0x3F gives 0, as for 0x4000 and 0x1234. Under 0x3F the low byte is
    // the language, so 0x3F18 gives 24, while the unknown 5 gives 62.
    const struct {
        uint32_t machine;
        uint32_t bus;
    } languages[] = {{0x4000, 0}, {0x3F00, 0}, {0x3F05, 62}, {0x3F3E, 62}, {0x3F18, 24}, {0x1234, 0}};
    for (const auto& language : languages) {
        Kelvane::GlobalMemorySlotDownload v;
        v.set_LanguageIndex(language.machine);
        v.set_Locked(49157);
        ShimState::ConvertToQuorvantineValues(v);
        EXPECT_EQ(v.get_LanguageIndex(), language.bus) << language.machine;
        EXPECT_EQ(v.get_Locked(), 1u);
    }
}

TEST(ShimStateTest, InitializeDataWritesAFreshFileOfSixteenTrues) {
    ShimStateRig rig;
    // The rig starts with every flag true; clearing them first means the trues checked at the end
    // must come from InitializeData.
    for (bool& modifiable : rig.data->memorySlotModifiableSettings) {
        modifiable = false;
    }
    ASSERT_TRUE(rig.idle.InitializeData(&rig.publisher));
    EXPECT_EQ(rig.data->client, &rig.publisher);
    const std::string text =
        Kelvane::test::readFile(rig.root.file("/Kelvane/memorySlotModifiabilitySettings.json"));
    cJSON* json = cJSON_Parse(text.c_str());
    ASSERT_NE(json, nullptr) << text;
    // The array belongs to the parsed tree, so it must not be used after the cJSON_Delete below.
    cJSON* array = cJSON_GetObjectItemCaseSensitive(json, "memorySlotModifiableSettings");
    ASSERT_TRUE(cJSON_IsArray(array));
    EXPECT_EQ(cJSON_GetArraySize(array), 16);
    for (int i = 0; i < cJSON_GetArraySize(array); ++i) {
        EXPECT_TRUE(cJSON_IsTrue(cJSON_GetArrayItem(array, i))) << i;
    }
    EXPECT_EQ(cJSON_GetArraySize(json), 1);
    cJSON_Delete(json);
    for (bool modifiable : rig.data->memorySlotModifiableSettings) {
        EXPECT_TRUE(modifiable);
    }

    // Flags written into the file are read back by the next start.
    rig.data->memorySlotModifiableSettings[3] = false;
    ASSERT_TRUE(rig.idle.WriteMemorySlotModifiabilityToJsonFile());
    // Memory now disagrees with the file, so a false after the restart can only have been read
    // from the file.
    rig.data->memorySlotModifiableSettings[3] = true;
    ASSERT_TRUE(rig.idle.InitializeData(&rig.publisher));
    EXPECT_FALSE(rig.data->memorySlotModifiableSettings[3]);
}

TEST(ShimStateTest, AShortArrayReadsItsOwnFlagsAndOnlyJsonTrueIsTrue) {
    ShimStateRig rig;
    ASSERT_TRUE(Kelvane::test::writeFile(
        rig.root.file("/Kelvane/memorySlotModifiabilitySettings.json"),
        R"({"memorySlotModifiableSettings": [false, true, "true", 1, false, false, false, false, false, true]})"));
    ASSERT_TRUE(rig.idle.InitializeData(&rig.publisher));
    // The file lists ten entries. The string "true" and the number 1 at indexes 2 and 3 count as
    // false, and indexes 10 to 15, which the file lacks, end up true.
    const bool expected[16] = {false, true, false, false, false, false, false, false,
                               false, true, true,  true,  true,  true,  true,  true};
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(rig.data->memorySlotModifiableSettings[i], expected[i]) << i;
    }
}

TEST(ShimStateTest, AFileWithoutTheKeyIsReplaced) {
    ShimStateRig rig;
    // The key differs from the expected one only in its capital M, so this also shows that the
    // lookup is case-sensitive.
    ASSERT_TRUE(Kelvane::test::writeFile(rig.root.file("/Kelvane/memorySlotModifiabilitySettings.json"),
                                         R"({"MemorySlotModifiableSettings": [false]})"));
    ASSERT_TRUE(rig.idle.InitializeData(&rig.publisher));
    EXPECT_TRUE(
        rig.hasError("ShimState::ReadMemorySlotModifiabilityFromJsonFile() -- pjsonArray is still a nullptr "
                     "after creation "
                     "attempt."));
    EXPECT_NE(Kelvane::test::readFile(rig.root.file("/Kelvane/memorySlotModifiabilitySettings.json"))
                  .find("memorySlotModifiableSettings"),
              std::string::npos);
}

TEST(ShimStateTest, AnUnwritableDirectoryFailsInitializeData) {
    // Without the Kelvane directory under the temporary root, the settings file can't be saved.
    ShimStateRig rig(false);
    EXPECT_FALSE(rig.idle.InitializeData(&rig.publisher));
    EXPECT_TRUE(
        rig.hasError("ShimState::WriteMemorySlotModifiabilityToJsonFile() -- failed to save the json file."));
    // The write failure is recorded first, and InitializeData adds its own text after it.
    EXPECT_EQ(rig.data->stateErrors.back(),
              "ShimIdleState::InitializeData() -- I/O for memory slot modifiability failed.");
    // The flags are rebuilt all the same.
    EXPECT_EQ(rig.data->flags.kmt, rig.machine);
    EXPECT_EQ(rig.data->flags.client, &rig.publisher);
}

TEST(ShimStateTest, SlotListBuildingStopsAtTheEndOfTheList) {
    ShimStateRig rig;
    KelvaneApi::KelvaneMachineSlotList list;
    // The list has room for two slots while three are asked for, so the first two are filled and
    // the third fails.
    list.mSlotVector.resize(2);
    const std::vector<uint16_t> slots = {0xFC01, 0xFC02, 0xFC03};
    const KelvaneApi::KelvaneMachineSlot::FieldStruct fields[2] = {{1122, 1023, 0, 0}, {1542, 1023, 0, 0}};
    size_t index = 0;
    EXPECT_FALSE(rig.retrieve.BuildMachineSlotList(3, fields, 2, list, slots, index));
    // The index is advanced past the failing slot too: the text names index 2, with 64515 being
    // 0xFC03, and the caller is left with 3.
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(list.mSlotVector[1].mVirtualSlot, 0xFC02);
    EXPECT_EQ(list.mSlotVector[1].mFieldVector.size(), 2u);
    EXPECT_EQ(
        rig.data->stateErrors.back(),
        "ShimState::BuildMachineSlotList() -- failed to set slot to the slot list. index = 2, virtual slot = "
        "64515");

    // Starting from 0 again gives the slot a valid place in the list, so the next two failures
    // come from the field count alone: 65 is too many and 0 is refused.
    index = 0;
    std::vector<KelvaneApi::KelvaneMachineSlot::FieldStruct> many(65, fields[0]);
    EXPECT_FALSE(rig.retrieve.BuildMachineSlotList(1, many.data(), 65, list, slots, index));
    EXPECT_EQ(rig.data->stateErrors.back(),
              "ShimState::BuildMachineSlotList() -- setting slot field count failed.");
    EXPECT_FALSE(rig.retrieve.BuildMachineSlotList(1, fields, 0, list, slots, index));
    EXPECT_EQ(rig.data->stateErrors.back(),
              "ShimState::BuildMachineSlotList() -- slot failed to set field array.");
    // A slot whose fields fail does not advance the index, unlike one that can't be put into the
    // list.
    EXPECT_EQ(index, 0u);
}

}  // namespace
