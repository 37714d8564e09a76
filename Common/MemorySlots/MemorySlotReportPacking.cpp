// The packing of a memory slot into a MemorySlotSettingsReport. Both KelvaneModule (ConvertTo)
// and KelvaneQuorvantine (ConvertFrom) use this one table, so the two ends cannot disagree.

#include "Common/MemorySlots/MemorySlotEntry.h"
#include "EventTypes/MemorySlotTypes.h"

namespace {

using Kelvane::MemorySlotSettingsReport;
using WordMember = WORD MemorySlotEntry::*;

// One row of the table: up to two words of the entry and the report field that carries them. Both
// conversions walk the same rows, so a word added to MemorySlotEntry travels only once it has a
// row here, and moving one changes what a field means to the peer. A key used in two rows would
// let the later set() overwrite the earlier.
struct PackedPair {
    // Must not be null: both loops dereference it without a check.
    WordMember low;
    WordMember high;  // nullptr: the high word travels as 0 and is dropped on reading
    // Plain function pointers suffice, as the lambdas in PAIR capture nothing. The report is a
    // non-const reference here, so ConvertFrom cannot take a const one either.
    uint32_t (*get)(MemorySlotSettingsReport&);
    void (*set)(MemorySlotSettingsReport&, uint32_t);
};

// clang-format off
#define PAIR(key, low, high)                                                     \
    {&MemorySlotEntry::low, high,                                                \
     [](MemorySlotSettingsReport& r) -> uint32_t { return r.get_##key(); },      \
     [](MemorySlotSettingsReport& r, uint32_t v) { r.set_##key(v); }}
// clang-format on
#define W(name) &MemorySlotEntry::name

// A .. AG carry the first 66 words as consecutive pairs; from AH on the order differs:
// PROFILE_MODE, declared after WELD_TACK_TIME, travels in AM beside PGM_GROUP_ID.
const PackedPair kPairs[] = {
    PAIR(A, mADT_PRESET_PROCESS_ID, W(mADT_PRESET_ARC_CONTROL)),
    PAIR(B, mADT_PRESET_ARC_CONTROL_MAX, W(mADT_PRESET_ARC_CONTROL_MIN)),
    PAIR(C, mADT_LIMIT_ARC_CONTROL_HIGH, W(mADT_LIMIT_ARC_CONTROL_LOW)),
    PAIR(D, mADT_PRESET_ARC_LENGTH, W(mADT_PRESET_ARC_LENGTH_BIAS)),
    PAIR(E, mADT_PRESET_ARC_LENGTH_MAX, W(mADT_PRESET_ARC_LENGTH_MIN)),
    PAIR(F, mADT_LIMIT_ARC_LENGTH_HIGH, W(mADT_LIMIT_ARC_LENGTH_LOW)),
    PAIR(G, mADT_PRESET_CURRENT, W(mADT_PRESET_CURRENT_MAX)),
    PAIR(H, mADT_PRESET_CURRENT_MIN, W(mADT_LIMIT_CURRENT_HIGH)),
    PAIR(I, mADT_LIMIT_CURRENT_LOW, W(mADT_PRESET_SPEED)),
    PAIR(J, mADT_PRESET_SPEED_AMPERAGE, W(mADT_PRESET_SPEED_MAX)),
    PAIR(K, mADT_PRESET_SPEED_MIN, W(mADT_LIMIT_SPEED_HIGH)),
    PAIR(L, mADT_LIMIT_SPEED_LOW, W(mADT_PRESET_VOLTAGE)),
    PAIR(M, mADT_PRESET_VOLTAGE_MAX, W(mADT_PRESET_VOLTAGE_MIN)),
    PAIR(N, mADT_LIMIT_VOLTAGE_HIGH, W(mADT_LIMIT_VOLTAGE_LOW)),
    PAIR(O, mADT_PRESET_SEQUENCE_TYPE, W(mADT_PRESET_TRIGGER_TIME)),
    PAIR(P, mADT_TRIGGER_SELECT, W(mADT_TRIGGER_SELECT_MEMORY)),
    PAIR(Q, mADT_TRIGGER_TACK_TIME, W(mADT_PRESET_WIRE_CLEAN_TIME)),
    PAIR(R, mADT_PRESET_PREFLOW, W(mADT_PRESET_PREFLOW_TIME)),
    PAIR(S, mADT_AUTO_JOG_DISTANCE, W(mADT_AUTO_PURGE_TIME)),
    PAIR(T, mADT_PRESET_RUN_IN_MODE, W(mADT_PRESET_RUN_IN_SPEED)),
    PAIR(U, mADT_PRESET_RUN_IN_SPEED_MAX, W(mADT_PRESET_RUN_IN_SPEED_MIN)),
    PAIR(V, mADT_PRESET_START_MODE, W(mADT_PRESET_HALVEK_TIME)),
    PAIR(W, mADT_START_ARC_LENGTH, W(mADT_START_ARC_LENGTH_BIAS)),
    PAIR(X, mADT_START_DWELL_TIME, W(mADT_START_RAMP_TIME)),
    PAIR(Y, mADT_START_SPEED, W(mADT_START_SPEED_AMPERAGE)),
    PAIR(Z, mADT_START_TACK_TIME, W(mADT_START_VOLTAGE)),
    PAIR(AA, mADT_PRESET_CRATER_MODE, W(mADT_CRATER_ARC_LENGTH)),
    PAIR(AB, mADT_CRATER_ARC_LENGTH_BIAS, W(mADT_CRATER_DWELL_TIME)),
    PAIR(AC, mADT_CRATER_RAMP_TIME, W(mADT_CRATER_SPEED)),
    PAIR(AD, mADT_CRATER_SPEED_AMPERAGE, W(mADT_CRATER_TACK_TIME)),
    PAIR(AE, mADT_CRATER_VOLTAGE, W(mADT_PRESET_BURNBACK_TIME)),
    PAIR(AF, mADT_PRESET_POSTFLOW, W(mADT_PRESET_POSTFLOW_TIME)),
    PAIR(AG, mADT_RETRACT_DISTANCE, W(mADT_RETRACT_ENABLE)),
    PAIR(AH, mADT_WELD_TACK_TIME, W(mADT_PROFILE_ARC_LENGTH)),
    PAIR(AI, mADT_PROFILE_ARC_LENGTH_BIAS, W(mADT_PROFILE_FREQUENCY)),
    PAIR(AJ, mADT_PROFILE_SPEED, W(mADT_PROFILE_SPEED_AMPERAGE)),
    PAIR(AK, mADT_PROFILE_SPEED_DELTA, W(mADT_PROFILE_SPEED_DELTA_MAX)),
    PAIR(AL, mADT_PROFILE_SPEED_DELTA_MIN, W(mADT_PROFILE_VOLTAGE)),
    PAIR(AM, mADT_PRESET_PROFILE_MODE, W(mADT_PGM_GROUP_ID)),
    PAIR(AN, mADT_PGM_SUB_TYPE_ID, nullptr),
};

#undef W
#undef PAIR

}  // namespace

// Sets four fields one by one, then one 32-bit field per row. The 39 full rows and AN, which has a
// low word only, carry 79 words.
void MemorySlotEntry::ConvertTo(MemorySlotSettingsReport& report) const {
    report.set_IsActive(mIsActive);
    report.set_SlotId(mSlotId);
    report.set_ControlByte(mControlByte);
    report.set_PartText(mPartText);
    for (const PackedPair& pair : kPairs) {
        uint32_t packed = 0;
        // A null member pointer must not be dereferenced, so the test comes first; for AN it puts
        // 0 beside mADT_PGM_SUB_TYPE_ID. The low word is the first argument, and
        // UnpackWordsFromUint in ConvertFrom takes its outputs in that same order; swapping the
        // arguments at one end would exchange the words of a row.
        PackWordsIntoUint(this->*pair.low, pair.high != nullptr ? this->*pair.high : 0, packed);
        pair.set(report, packed);
    }
}

// The reverse of ConvertTo, overwriting the four single members and the words named in the table.
// Values are taken as they come, with no range check.
void MemorySlotEntry::ConvertFrom(MemorySlotSettingsReport& report) {
    mIsActive = report.get_IsActive();
    // Narrowed to the member's type: bits of the field beyond a WORD are dropped.
    mSlotId = static_cast<WORD>(report.get_SlotId());
    mControlByte = static_cast<BYTE>(report.get_ControlByte());
    mPartText = report.get_PartText();
    for (const PackedPair& pair : kPairs) {
        // Unpacking goes through locals because a row without a high member still needs somewhere
        // to put that word.
        WORD low = 0;
        WORD high = 0;
        UnpackWordsFromUint(low, high, pair.get(report));
        this->*pair.low = low;
        if (pair.high != nullptr) {
            this->*pair.high = high;
        }
    }
}
