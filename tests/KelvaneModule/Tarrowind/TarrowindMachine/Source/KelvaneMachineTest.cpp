/*
 * Exercises the KelvaneMachine base class, directly and through a small subclass that decides
 * which items are valid. Change counters and notify counters work as a pair: an increment moves
 * the first, and a notify pass reports the items whose two counters differ and then brings the
 * second up to date. The other tests pin the base's neutral answers, the classing of action
 * results and language symbols, and how snapshot records start, clear and copy.
 */
#include <gtest/gtest.h>

#include <bitset>
#include <memory>
#include <vector>

#include "KelvaneMachine.h"

namespace {

using KelvaneApi::KelvaneMachine;

// A machine whose items are valid as the test says; everything else is the base's.
class ScriptedMachine : public KelvaneMachine {
  public:
    // The range check has to come first: the bitset's index operator does no checking, so eItems
    // or 200 would read outside it.
    bool ItemDataIsValid(ItemEnum item) const override { return item < eItems && valid[item]; }
    // Starts with all bits clear, so an item is invalid until a test sets it.
    std::bitset<eItems> valid;
};

// The notify function is a plain function pointer and cannot carry an object, so the reports are
// gathered in a global. It outlives a test and must be cleared before use.
std::vector<uint8_t> gNotified;
void recordNotification(uint8_t item) { gNotified.push_back(item); }

TEST(KelvaneMachineTest, ChangeCounterMovesOnlyForValidItemsAndNeverReturnsToZero) {
    ScriptedMachine machine;
    machine.valid.set(KelvaneMachine::eItemStatus);
    // Starting two steps below the wrap shows it in two calls: 0xFFFFFFFE goes to 0xFFFFFFFF and
    // then to 1. Zero is skipped because it is the value a reset leaves, and a wrapped counter
    // must not look like a reset one.
    machine.mChangeCounter[KelvaneMachine::eItemStatus] = 0xFFFFFFFEu;

    machine.IncrementItemChangeCounter(KelvaneMachine::eItemStatus);
    EXPECT_EQ(machine.mChangeCounter[KelvaneMachine::eItemStatus], 0xFFFFFFFFu);
    machine.IncrementItemChangeCounter(KelvaneMachine::eItemStatus);
    EXPECT_EQ(machine.mChangeCounter[KelvaneMachine::eItemStatus], 1u);

    machine.mChangeCounter[KelvaneMachine::eItemWeld] = 7;
    machine.IncrementItemChangeCounter(KelvaneMachine::eItemWeld);
    EXPECT_EQ(machine.mChangeCounter[KelvaneMachine::eItemWeld], 7u) << "invalid item moved";
    // Neither value is a real item, and the validity check refuses both. There is nothing to
    // compare afterwards; the calls only have to return without touching memory outside the
    // counters.
    machine.IncrementItemChangeCounter(KelvaneMachine::eItems);
    machine.IncrementItemChangeCounter(static_cast<KelvaneMachine::ItemEnum>(200));

    machine.Reset();
    // The reset covers invalid items too, such as the one left at 7 above.
    for (uint32_t counter : machine.mChangeCounter) {
        EXPECT_EQ(counter, 0u);
    }
}

TEST(KelvaneMachineTest, NotificationReportsEachValidMovedItemOnce) {
    ScriptedMachine machine;
    machine.valid.set(KelvaneMachine::eItemInfo);
    machine.valid.set(KelvaneMachine::eItemProgramList);
    // A counter of 2 still yields a single report: a pass tells that an item moved, not by how
    // many steps.
    machine.mChangeCounter[KelvaneMachine::eItemInfo] = 2;
    machine.mChangeCounter[KelvaneMachine::eItemLife] = 5;  // moved, but not valid
    machine.mChangeCounter[KelvaneMachine::eItemProgramList] = 1;

    machine.NotifyItemCounterChanges();  // no function yet: nothing is taken as reported
    EXPECT_EQ(machine.mChangeNotifyCounter[KelvaneMachine::eItemInfo], 0u);

    gNotified.clear();
    machine.SetItemChangeCounterFunction(recordNotification);
    EXPECT_EQ(machine.GetItemChangeCounterFunction(), &recordNotification);
    // The second pass must add nothing, since the first one brought the notify counters up to
    // date. The comparison below also fixes the order of the reports.
    machine.NotifyItemCounterChanges();
    machine.NotifyItemCounterChanges();
    EXPECT_EQ(gNotified, (std::vector<uint8_t>{KelvaneMachine::eItemInfo, KelvaneMachine::eItemProgramList}));
    // An invalid item is skipped without being marked as reported, so its difference of 5 against
    // 0 stays open.
    EXPECT_EQ(machine.mChangeNotifyCounter[KelvaneMachine::eItemLife], 0u);
}

TEST(KelvaneMachineTest, BaseListsComeBackClearedOtherSnapshotsUntouched) {
    KelvaneMachine machine;

    auto parts = std::make_unique<KelvaneApi::KelvaneMachinePartList>();
    parts->mFieldEntryCount = 4;
    parts->mChangeCounter = 9;
    // Row 31 lies beyond the entry count of 4, so clearing only the counted rows would leave
    // 0xBEEF behind.
    parts->mFieldArray[31][KelvaneApi::KelvaneMachinePartList::eFieldPayloadSize].Field.ui16 = 0xBEEF;
    parts->mInformationArray[31].DeviceClass = 3;
    EXPECT_FALSE(machine.GetPartList(*parts));
    EXPECT_EQ(parts->mFieldEntryCount, 0u);
    EXPECT_EQ(parts->mChangeCounter, 0u);
    EXPECT_EQ(parts->mFieldArray[31][KelvaneApi::KelvaneMachinePartList::eFieldPayloadSize].Field.ui16, 0);
    EXPECT_EQ(parts->mInformationArray[31].DeviceClass, 0);

    auto programs = std::make_unique<KelvaneApi::KelvaneMachineProgramList>();
    programs->mFieldEntryCount = 300;
    programs->mChangeCounter = 1;
    // Here the count is 300 and the row written is the last one counted.
    programs->mFieldArray[299][KelvaneApi::KelvaneMachineProgramList::eFieldTextPart4].Field.ui16 = 0x4241;
    programs->mInformationArray[0].PartNumber = 295206;
    EXPECT_FALSE(machine.GetProgramList(*programs));
    EXPECT_EQ(programs->mFieldEntryCount, 0u);
    EXPECT_EQ(programs->mChangeCounter, 0u);
    EXPECT_EQ(programs->mFieldArray[299][KelvaneApi::KelvaneMachineProgramList::eFieldTextPart4].Field.ui16,
              0);
    EXPECT_EQ(programs->mInformationArray[0].PartNumber, 0u);

    // Status and input follow another rule than the lists: a refusal returns false and leaves the
    // caller's values alone. A caller must therefore look at the result before using the snapshot,
    // which may still hold older data.
    KelvaneApi::KelvaneMachineStatus status;
    status.mChangeCounter = 3;
    status.mNumberArray[KelvaneApi::KelvaneMachineStatus::eNumberLineVoltage] = 230.0;
    EXPECT_FALSE(machine.GetStatus(status));
    EXPECT_EQ(status.mChangeCounter, 3u);
    EXPECT_EQ(status.mNumberArray[KelvaneApi::KelvaneMachineStatus::eNumberLineVoltage], 230.0);
    KelvaneApi::KelvaneMachineInput input;
    input.mChangeCounter = 4;
    EXPECT_FALSE(machine.GetInput(input, true));
    EXPECT_EQ(input.mChangeCounter, 4u);
}

TEST(KelvaneMachineTest, BaseAnswersNothingThere) {
    KelvaneMachine machine;
    // With false the getter returns the requested mode, with true it does not: the base has no
    // machine that could have taken the mode up.
    machine.mRequestedMachineMode = KelvaneMachine::eMachineModeService;
    EXPECT_EQ(machine.GetMachineMode(false), KelvaneMachine::eMachineModeService);
    EXPECT_EQ(machine.GetMachineMode(true), KelvaneMachine::eMachineModeNone);
    EXPECT_EQ(machine.GetActionResult(0), KelvaneApi::eActionResultNone);
    // The base gives an error for a code such as 4, although ActionIsDone counts 4 as done; only 0
    // is answered with none here.
    EXPECT_EQ(machine.GetActionResult(4), KelvaneApi::eActionResultError);
    EXPECT_EQ(machine.GetActionResult(65), KelvaneApi::eActionResultError);
    EXPECT_EQ(machine.GetProductFamily(), KelvaneMachine::eProductFamilyGeneric);
    EXPECT_EQ(machine.GetActiveSystemMode(), 4096);
    // The second argument is a fallback that comes back unchanged when the token cannot be looked
    // up.
    EXPECT_EQ(machine.GetProductTokenValue(290, 17), 17u);
    EXPECT_EQ(machine.GetProductTokenNumber(290, 2.5), 2.5);
    // The flags are refused and not stored, so the read that follows gives 0.
    EXPECT_FALSE(machine.SetSystemControlFlags(0x2003, KelvaneApi::eSystemControlFlagSet1));
    EXPECT_EQ(machine.GetSystemControlFlags(KelvaneApi::eSystemControlFlagSet1, false), 0);
}

TEST(KelvaneMachineTest, DecidedResultClassesAndLanguageSymbols) {
    struct ResultCase {
        uint32_t code;
        bool queued, done, error;
    };
    // The classes do not overlap: 1 to 3 are queued, 4 and 5 are done, and from 6 on the codes are
    // errors, up to the largest 32-bit value. 0 belongs to none of the three, so a caller cannot
    // take "not an error" for "done".
    const ResultCase results[] = {
        {0, false, false, false},          {1, true, false, false},  {2, true, false, false},
        {3, true, false, false},           {4, false, true, false},  {5, false, true, false},
        {6, false, false, true},           {64, false, false, true}, {65, false, false, true},
        {0xFFFFFFFFu, false, false, true},
    };
    for (const ResultCase& c : results) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(KelvaneMachine::ActionIsQueued(c.code), c.queued);
        EXPECT_EQ(KelvaneMachine::ActionIsDone(c.code), c.done);
        EXPECT_EQ(KelvaneMachine::ActionIsError(c.code), c.error);
    }

    struct LanguageCase {
        uint16_t symbol;
        KelvaneApi::LanguageEnum language;
    };
    // A symbol is 0x3F00 plus the language. Gaps such as 0x3F05 and 0x3F19 give the default, and
    // so do the neighbours of the block, 0x3EFF and 0x3F40. 0x0011 has the same low byte as 0x3F11
    // but is not English, so the high byte has to be checked as well.
    const LanguageCase languages[] = {
        {0x3F00, KelvaneApi::eLanguageNone},    {0x3F04, KelvaneApi::eLanguageFrenchCA},
        {0x3F05, KelvaneApi::eLanguageDefault}, {0x3F18, KelvaneApi::eLanguagePolishEU},
        {0x3F19, KelvaneApi::eLanguageDefault}, {0x3F20, KelvaneApi::eLanguageDefaultAS},
        {0x3F3F, KelvaneApi::eLanguageAll},     {0x3F40, KelvaneApi::eLanguageDefault},
        {0x3EFF, KelvaneApi::eLanguageDefault}, {0x0011, KelvaneApi::eLanguageDefault},
        {0xFFFF, KelvaneApi::eLanguageDefault}, {0x3F11, KelvaneApi::eLanguageEnglishEU},
    };
    for (const LanguageCase& c : languages) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(KelvaneMachine::GetLanguageIndex(c.symbol), c.language);
    }
    // The two conversions must undo each other, or a language stored as a symbol would come back
    // as a different one.
    for (KelvaneApi::LanguageEnum language :
         {KelvaneApi::eLanguageNone, KelvaneApi::eLanguageSwedishEU, KelvaneApi::eLanguageAll}) {
        EXPECT_EQ(KelvaneMachine::GetLanguageSymbolID(language), 0x3F00 + language);
        EXPECT_EQ(KelvaneMachine::GetLanguageIndex(KelvaneMachine::GetLanguageSymbolID(language)), language);
    }
}

TEST(KelvaneMachineTest, SnapshotsStartEmptyAndCopyWhole) {
    KelvaneApi::KelvaneMachineInfo info;
    EXPECT_TRUE(info.mFlagArray.none());
    EXPECT_EQ(info.mTextArray[KelvaneApi::KelvaneMachineInfo::eTextDataCustomLibrary][0], '\0');
    info.mFlagArray.set(KelvaneApi::KelvaneMachineInfo::eFlagValid);
    info.mInformationArray[8].PartNumber = 295206;
    // The copy is taken after the changes, so it must carry both the flag and the entry deep in
    // the array.
    const KelvaneApi::KelvaneMachineInfo copy = info;
    EXPECT_TRUE(copy.mFlagArray.test(KelvaneApi::KelvaneMachineInfo::eFlagValid));
    EXPECT_EQ(copy.mInformationArray[8].PartNumber, 295206u);

    KelvaneApi::KelvaneMachineSlotList list;
    list.mSlotVector.resize(2);
    list.mSlotVector[1].mVirtualSlot = KelvaneApi::eSlotAdvancedRight8;
    // The fields sit in a vector inside a vector, so a copy has to bring the inner elements along.
    // The last of the four numbers is the default value read back below.
    list.mSlotVector[1].mFieldVector.push_back({1060, 1023, 0, 5});
    const KelvaneApi::KelvaneMachineSlotList listCopy = list;
    ASSERT_EQ(listCopy.mSlotVector[1].mFieldVector.size(), 1u);
    EXPECT_EQ(listCopy.mSlotVector[1].mFieldVector[0].DefaultValue, 5);

    // Two bytes, low first.
    KelvaneApi::field16_t field;
    // 0x41 is the low byte and reads as 'A', 0x42 the high byte and reads as 'B'. Texts packed two
    // characters to a field depend on this order.
    field.ui16 = 0x4241;
    EXPECT_EQ(sizeof(field), 2u);
    EXPECT_EQ(field.ui8.l8, 'A');
    EXPECT_EQ(field.ui8.h8, 'B');
    // The signed view shares the same 16 bits, so all ones read as -1.
    field.ui16 = 0xFFFF;
    EXPECT_EQ(field.si16, -1);
}

}  // namespace
