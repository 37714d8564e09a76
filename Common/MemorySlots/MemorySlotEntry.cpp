/*
 * Copies, compares and prints a memory slot, and sets its flag bits. One table pairs the name of
 * each WORD member with a pointer to it, and CopyFrom, operator== and ToString walk that table, so
 * they agree on which words exist and in what order. The members of other types are handled by
 * hand in each of the three. The flag setters all go through setBit, and the pack and unpack
 * functions are inverses of each other.
 */
#include "Common/MemorySlots/MemorySlotEntry.h"

namespace {

using WordMember = WORD MemorySlotEntry::*;

struct NamedWord {
    const char* name;
    WordMember member;
};

// Every WORD field: the slot number, then the parameter words in declaration order.
#define MEMORY_SLOT_NAMED_WORD(name) {#name, &MemorySlotEntry::name},
// The macro list in the header expands here to one row for each parameter word, so a word added
// there is copied, compared and printed without a change in this file. The slot number is not in
// that list and needs its own row.
const NamedWord kWords[] = {{"mSlotId", &MemorySlotEntry::mSlotId},
                            MEMORY_SLOT_PARAMETER_WORDS(MEMORY_SLOT_NAMED_WORD)};
#undef MEMORY_SLOT_NAMED_WORD

// Changes only the bits in the mask: 0x0A with mask 0x08 becomes 0x02 when switched off and stays
// 0x0A when switched on.
void setBit(BYTE& byte, BYTE mask, bool on) { byte = static_cast<BYTE>(on ? (byte | mask) : (byte & ~mask)); }

std::string line(const char* name, const std::string& value) { return std::string(name) + "=" + value; }

}  // namespace

MemorySlotEntry& MemorySlotEntry::operator=(const MemorySlotEntry& other) {
    if (this != &other) {
        CopyFrom(other);
    }
    return *this;
}

// A new member that is not a WORD must be added here and in operator== by hand, or assignment
// would drop it and comparison would overlook it.
void MemorySlotEntry::CopyFrom(const MemorySlotEntry& other) {
    mIsActive = other.mIsActive;
    mControlByte = other.mControlByte;
    mPartText = other.mPartText;
    for (const NamedWord& word : kWords) {
        this->*word.member = other.*word.member;
    }
}

// The slot number and the active flag count too, so the same program stored in two slots compares
// unequal.
bool MemorySlotEntry::operator==(const MemorySlotEntry& other) const {
    if (mIsActive != other.mIsActive || mControlByte != other.mControlByte || mPartText != other.mPartText) {
        return false;
    }
    for (const NamedWord& word : kWords) {
        if (this->*word.member != other.*word.member) {
            return false;
        }
    }
    return true;
}

void MemorySlotEntry::SetControlByteIsSlotSecondary(bool on) { setBit(mControlByte, kSecondaryBit, on); }
void MemorySlotEntry::SetControlByteIsSlotSelectable(bool on) { setBit(mControlByte, kSelectableBit, on); }
void MemorySlotEntry::SetControlByteIsSlotModifiable(bool on) { setBit(mControlByte, kModifiableBit, on); }
void MemorySlotEntry::SetControlByteIsSlotSynergic(bool on) { setBit(mControlByte, kSynergicBit, on); }
void MemorySlotEntry::SetControlByteLimitsEnabled(bool on) { setBit(mControlByte, kLimitsEnabledBit, on); }

// The two bits are independent: on a zero byte, (true, false) gives 0x10 and (true, true) gives
// 0x30.
void MemorySlotEntry::SetControlByteDualSchedule(bool first, bool second) {
    setBit(mControlByte, kDualScheduleFirstBit, first);
    setBit(mControlByte, kDualScheduleSecondBit, second);
}

// The static setters work on a byte the caller holds and touch no entry.
void MemorySlotEntry::SetControlByteSynergic(bool on, BYTE& controlByte) {
    setBit(controlByte, kSynergicBit, on);
}
void MemorySlotEntry::SetControlByteModifiable(bool on, BYTE& controlByte) {
    setBit(controlByte, kModifiableBit, on);
}
void MemorySlotEntry::SetControlByteSelectable(bool on, BYTE& controlByte) {
    setBit(controlByte, kSelectableBit, on);
}

void MemorySlotEntry::PackWordsIntoUint(WORD low, WORD high, uint32_t& packed) {
    // The cast comes before the shift because a WORD is promoted to signed int, where a high word
    // of 0x8000 or more would not fit after the shift. High 1 and low 2 give 0x00010002.
    packed = (static_cast<uint32_t>(high) << 16) | low;
}

void MemorySlotEntry::UnpackWordsFromUint(WORD& low, WORD& high, uint32_t packed) {
    low = static_cast<WORD>(packed & 0xFFFF);
    high = static_cast<WORD>(packed >> 16);
}

std::string MemorySlotEntry::ToString() const {
    std::string text = line("mIsActive", std::to_string(mIsActive ? 1 : 0)) + "\n" +
                       line("mControlByte", std::to_string(mControlByte)) + "\n" +
                       line("mPartText", mPartText);
    for (const NamedWord& word : kWords) {
        // The line break goes before each word, so the text ends without one.
        text += "\n" + line(word.name, std::to_string(this->*word.member));
    }
    return text;
}

std::string MemorySlotEntry::SummaryString() const {
    std::string text =
        line("mControlByte", std::to_string(mControlByte)) + "\n" + line("mPartText", mPartText);
    // This short table is chosen by hand and does not follow the macro list; the active flag is
    // left out of the summary as well.
    const NamedWord summary[] = {{"mSlotId", &MemorySlotEntry::mSlotId},
                                 {"mADT_PRESET_ARC_CONTROL", &MemorySlotEntry::mADT_PRESET_ARC_CONTROL},
                                 {"mADT_PRESET_ARC_LENGTH", &MemorySlotEntry::mADT_PRESET_ARC_LENGTH},
                                 {"mADT_PRESET_CURRENT", &MemorySlotEntry::mADT_PRESET_CURRENT},
                                 {"mADT_PRESET_SPEED", &MemorySlotEntry::mADT_PRESET_SPEED},
                                 {"mADT_PRESET_VOLTAGE", &MemorySlotEntry::mADT_PRESET_VOLTAGE}};
    for (const NamedWord& word : summary) {
        text += "\n" + line(word.name, std::to_string(this->*word.member));
    }
    return text;
}
