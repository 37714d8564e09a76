/*
 * Checks a slot record made of a flag, a control byte, a part text and eighty WORD fields. The
 * fields are reached through member pointers generated from the same macro list that names them,
 * so copying and comparison are tested field by field without spelling the names out. Further
 * tests cover the control byte's bits, packing two words into 32 bits, and the text and JSON
 * forms.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Common/MemorySlots/MemorySlotEntry.h"
#include "MemorySlotEntryPrint.h"

namespace {

using WordMember = WORD MemorySlotEntry::*;

// Every WORD field of an entry, in declaration order.
std::vector<WordMember> allWords() {
    // mSlotId is not part of the macro list and is added by hand. A word added to the list joins
    // these tests by itself but changes the count checked below.
    std::vector<WordMember> words = {&MemorySlotEntry::mSlotId};
#define ADD_WORD(name) words.push_back(&MemorySlotEntry::name);
    MEMORY_SLOT_PARAMETER_WORDS(ADD_WORD)
#undef ADD_WORD
    return words;
}

// Distinct values in every field; no word is 0 and some have their top bit set.
MemorySlotEntry distinctEntry() {
    MemorySlotEntry entry;
    entry.mIsActive = true;
    entry.mControlByte = 0x5A;
    entry.mPartText = "part 7";
    // Values run from 0x7FF0 to 0x803F over eighty words, so they pass 0x8000 after sixteen
    // fields. Being distinct, they expose a copy that mixes up two fields.
    WORD value = 0x7FF0;
    for (WordMember word : allWords()) {
        entry.*word = value++;
    }
    return entry;
}

TEST(MemorySlotEntry, HasEightyWordsAndCopiesAndComparesEveryOne) {
    // ASSERT stops the test here, since the loop below proves little if the list of fields is
    // incomplete.
    ASSERT_EQ(allWords().size(), 80u);
    const MemorySlotEntry original = distinctEntry();
    MemorySlotEntry copy;
    // Shows that the fresh entry differs, so the equality after CopyFrom is the copy's doing.
    EXPECT_NE(copy, original);
    copy.CopyFrom(original);
    EXPECT_EQ(copy, original);

    for (WordMember word : allWords()) {
        MemorySlotEntry changed = original;
        EXPECT_EQ(changed, original);
        // The sum is an int and is cast back to WORD. No value is 0xFFFF, so adding one does not
        // wrap.
        changed.*word = static_cast<WORD>(changed.*word + 1);
        EXPECT_NE(changed, original);
    }
    MemorySlotEntry changed = original;
    changed.mIsActive = false;
    EXPECT_NE(changed, original);
    // Starting again from the original leaves one differing field, so each inequality points to
    // that field alone.
    changed = original;
    changed.mControlByte = 0;
    EXPECT_NE(changed, original);
    changed = original;
    changed.mPartText = "other";
    EXPECT_NE(changed, original);

    // Assigning an entry to itself must keep its text.
    MemorySlotEntry& self = changed;
    changed = self;
    EXPECT_EQ(changed.mPartText, "other");
}

TEST(MemorySlotEntry, ControlByteSetters) {
    struct Case {
        const char* name;
        BYTE before;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*apply)(MemorySlotEntry&);
        BYTE after;
    };
    // The rows show one bit per setting: 0x01 secondary, 0x02 selectable, 0x04 modifiable, 0x08
    // synergic, 0x40 limits. The schedule setter writes both 0x10 and 0x20, so (false, true) turns
    // 0x3F into 0x2F. Bits outside the setting keep their value.
    const Case cases[] = {
        {"secondary on", 0x00, [](MemorySlotEntry& e) { e.SetControlByteIsSlotSecondary(true); }, 0x01},
        {"selectable off", 0xFF, [](MemorySlotEntry& e) { e.SetControlByteIsSlotSelectable(false); }, 0xFD},
        {"modifiable on", 0x80, [](MemorySlotEntry& e) { e.SetControlByteIsSlotModifiable(true); }, 0x84},
        {"synergic off", 0x0F, [](MemorySlotEntry& e) { e.SetControlByteIsSlotSynergic(false); }, 0x07},
        {"limits on", 0x00, [](MemorySlotEntry& e) { e.SetControlByteLimitsEnabled(true); }, 0x40},
        {"dual schedule second only", 0x3F,
         [](MemorySlotEntry& e) { e.SetControlByteDualSchedule(false, true); }, 0x2F},
        {"dual schedule first only", 0x20,
         [](MemorySlotEntry& e) { e.SetControlByteDualSchedule(true, false); }, 0x10},
        {"dual schedule both", 0x00, [](MemorySlotEntry& e) { e.SetControlByteDualSchedule(true, true); },
         0x30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySlotEntry entry;
        entry.mControlByte = c.before;
        c.apply(entry);
        EXPECT_EQ(entry.mControlByte, c.after);
    }
    // The static forms change a byte passed by reference: 0x08 + 0x04 + 0x02 = 0x0E, and clearing
    // 0x04 leaves 0x0A.
    BYTE byte = 0;
    MemorySlotEntry::SetControlByteSynergic(true, byte);
    MemorySlotEntry::SetControlByteModifiable(true, byte);
    MemorySlotEntry::SetControlByteSelectable(true, byte);
    EXPECT_EQ(byte, 0x0E);
    MemorySlotEntry::SetControlByteModifiable(false, byte);
    EXPECT_EQ(byte, 0x0A);
}

TEST(MemorySlotEntry, WordPacking) {
    uint32_t packed = 0;
    // The first word becomes the low half and the second the high half; unpacking returns them in
    // the same order.
    MemorySlotEntry::PackWordsIntoUint(0x1234, 0xFFFF, packed);
    EXPECT_EQ(packed, 0xFFFF1234u);
    WORD low = 0, high = 0;
    MemorySlotEntry::UnpackWordsFromUint(low, high, 0x80000001u);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 0x8000);
}

TEST(MemorySlotEntry, TextForms) {
    MemorySlotEntry entry;
    entry.mIsActive = true;
    entry.mPartText = "P1";
    entry.mSlotId = 4;
    entry.mADT_PRESET_VOLTAGE = 215;
    entry.mADT_PGM_SUB_TYPE_ID = 9;
    const std::string text = entry.ToString();
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text.
    EXPECT_EQ(
        text.rfind("mIsActive=1\nmControlByte=0\nmPartText=P1\nmSlotId=4\nmADT_PRESET_PROCESS_ID=0\n", 0),
        0u);
    EXPECT_NE(text.find("\nmADT_PRESET_VOLTAGE=215\n"), std::string::npos);
    // The last line has no newline after it, so the text after the final newline is a complete
    // field.
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "mADT_PGM_SUB_TYPE_ID=9");
    // The summary leaves out mIsActive but keeps fields that are zero.
    EXPECT_EQ(entry.SummaryString(),
              "mControlByte=0\nmPartText=P1\nmSlotId=4\nmADT_PRESET_ARC_CONTROL=0\nmADT_PRESET_ARC_LENGTH=0\n"
              "mADT_PRESET_CURRENT=0\nmADT_PRESET_SPEED=0\nmADT_PRESET_VOLTAGE=215");
    // No Tree holds this object, so the test deletes it itself. The checks before that use EXPECT,
    // which does not leave the function early.
    cJSON* object = cJSON_CreateObject();
    EXPECT_TRUE(entry.WriteToJSON(object));
    EXPECT_TRUE(entry.ReadFromJSON(object));
    EXPECT_EQ(cJSON_GetArraySize(object), 0);
    cJSON_Delete(object);
    EXPECT_FALSE(entry.WriteToJSON(nullptr));
    EXPECT_FALSE(entry.ReadFromJSON(nullptr));
}

}  // namespace
