/*
 * Gives the answers of a machine that nothing stands behind, and holds the logic that
 * implementations share instead of overriding. The change counters link the two: one method moves
 * an item's counter, and a later pass compares it with the last reported value and calls the
 * notify function. Both steps ask the virtual validity check, so no change is counted or reported
 * until an implementation overrides it. The result-code tests rest on one classification, and the
 * two language conversions on one symbol base.
 */
#include "KelvaneMachine.h"

#include <cstring>

namespace KelvaneApi {

namespace {

constexpr uint16_t kLanguageSymbolBase = 0x3F00;
// No system mode: what a machine without status reports.
constexpr uint16_t kModeNone = 4096;

// The class of a result code as the machine's data-access host reports it.
ActionResultEnum ResultClassOf(uint32_t code) {
    // The cast relies on codes 0 to 5 having the same numbers as their classes. Code 3 becomes
    // eActionResultProcessing, 40 an error and 65 a system error.
    if (code <= eActionResultData) {
        return static_cast<ActionResultEnum>(code);
    }
    return code <= 64 ? eActionResultError : eActionResultErrorSystem;
}

bool IsLanguage(uint32_t value) {
    // The language values have gaps (5 to 15, 25 to 31, 33 to 61), so a range test would let
    // undeclared values through. A language added to the enumeration must be added here too, or
    // GetLanguageIndex turns its symbol into eLanguageDefault.
    switch (value) {
        case eLanguageNone:
        case eLanguageDefaultNA:
        case eLanguageEnglishNA:
        case eLanguageSpanishLA:
        case eLanguageFrenchCA:
        case eLanguageDefaultEU:
        case eLanguageEnglishEU:
        case eLanguageSpanishEU:
        case eLanguageFrenchEU:
        case eLanguageItalianEU:
        case eLanguageGermanEU:
        case eLanguageDutchEU:
        case eLanguageSwedishEU:
        case eLanguagePolishEU:
        case eLanguageDefaultAS:
        case eLanguageDefault:
        case eLanguageAll:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The data items are emptied before their storage goes, so a stale reference into a destroyed
// machine reads nothing.
KelvaneMachineFile::~KelvaneMachineFile() {
    for (size_t i = 0; i < eFiles; ++i) {
        mChangeCounter[i] = 0;
        mFileName[i].clear();
        mFileArray[i].clear();
    }
}

KelvaneMachineText::~KelvaneMachineText() {
    for (size_t i = 0; i < eTexts; ++i) {
        mChangeCounter[i] = 0;
        mTextArray[i].clear();
    }
}

// Its file and text items empty themselves as they are destroyed.
KelvaneMachineData::~KelvaneMachineData() = default;

// The notify counters stay as they are. An item last reported at 5 now differs at 0, so the next
// notify pass reports it if it is valid.
void KelvaneMachine::Reset() { std::memset(mChangeCounter, 0, sizeof(mChangeCounter)); }

KelvaneMachineCommon::ProductFamilyEnum KelvaneMachine::GetProductFamily() const {
    return eProductFamilyGeneric;
}

KelvaneMachineCommon::MachineModeEnum KelvaneMachine::GetMachineMode(bool actual) const {
    return actual ? eMachineModeNone : mRequestedMachineMode;
}

ActionResultEnum KelvaneMachine::GetActionResult(uint32_t code) const {
    // This does not use the shared classification: code 4 is an error here, while ActionIsDone(4)
    // is true.
    return code == 0 ? eActionResultNone : eActionResultError;
}

void KelvaneMachine::Update(bool) {}

bool KelvaneMachine::IsConnected() const { return false; }

bool KelvaneMachine::IsReadingStatus() const { return false; }

bool KelvaneMachine::IsActive(bool) const { return false; }

bool KelvaneMachine::IsProcessing(bool) const { return false; }

uint32_t KelvaneMachine::GetConnectionCount() const { return 0; }

uint16_t KelvaneMachine::GetManualFaultCode() const { return 0; }

bool KelvaneMachine::SetManualFaultCode(uint16_t) { return false; }

uint32_t KelvaneMachine::GetConnectionSettingValue(ConnectionSettingEnum) { return 0; }

bool KelvaneMachine::SetConnectionSettingValue(ConnectionSettingEnum, uint32_t) { return false; }

uint16_t KelvaneMachine::GetSystemControlFlags(SystemControlFlagSetEnum, bool) const { return 0; }

bool KelvaneMachine::SetSystemControlFlags(uint16_t, SystemControlFlagSetEnum) { return false; }

bool KelvaneMachine::SetIndicatorFlags(uint16_t, bool) { return false; }

bool KelvaneMachine::SetOperatorIdCount(uint16_t) { return false; }

uint64_t KelvaneMachine::GetResetTimeOffset() const { return 0; }

uint64_t KelvaneMachine::GetZeroTimeOffset() const { return 0; }

bool KelvaneMachine::GetTokenFieldConfiguration(TokenFieldConfiguration&, uint32_t, uint32_t,
                                                uint32_t) const {
    return false;
}

double KelvaneMachine::GetScaledValue(uint32_t, const TokenFieldConfiguration&, bool) const { return 0.0; }

uint16_t KelvaneMachine::GetActiveVirtualSlot() const { return 0; }

uint16_t KelvaneMachine::GetActiveSystemMode() const { return kModeNone; }

bool KelvaneMachine::GetInfo(KelvaneMachineInfo&, bool) { return false; }

uint32_t KelvaneMachine::GetStatusInterval() const { return 0; }

uint32_t KelvaneMachine::GetStatusIntervalMinimum() const { return 0; }

void KelvaneMachine::SetStatusInterval(uint32_t) {}

bool KelvaneMachine::GetStatus(KelvaneMachineStatus&) { return false; }

bool KelvaneMachine::GetWeld(KelvaneMachineWeld&) { return false; }

bool KelvaneMachine::GetLife(KelvaneMachineLife&) { return false; }

bool KelvaneMachine::GetInput(KelvaneMachineInput&, bool) { return false; }

bool KelvaneMachine::GetPartList(KelvaneMachinePartList& list) {
    list.mFieldEntryCount = 0;
    list.mChangeCounter = 0;
    // The size covers the whole two-dimensional array, so entries of an earlier fill are gone as
    // well, although the call reports false.
    std::memset(list.mFieldArray, 0, sizeof(list.mFieldArray));
    std::memset(list.mInformationArray, 0, sizeof(list.mInformationArray));
    return false;
}

bool KelvaneMachine::GetProgramList(KelvaneMachineProgramList& list) {
    list.mFieldEntryCount = 0;
    list.mValidProgramCount = 0;
    list.mStandardProgramCount = 0;
    list.mChangeCounter = 0;
    std::memset(list.mFieldArray, 0, sizeof(list.mFieldArray));
    std::memset(list.mInformationArray, 0, sizeof(list.mInformationArray));
    return false;
}

bool KelvaneMachine::ItemDataIsValid(ItemEnum) const { return false; }

bool KelvaneMachine::RequestItemRefresh(ItemEnum) { return false; }

uint64_t KelvaneMachine::GetRealTimeClock() const { return 0; }

uint32_t KelvaneMachine::GetProductTokenValue(uint32_t, uint32_t defaultValue) const { return defaultValue; }

double KelvaneMachine::GetProductTokenNumber(uint32_t, double defaultValue) const { return defaultValue; }

void KelvaneMachine::IncrementItemChangeCounter(ItemEnum item) {
    // The range test comes first because the item indexes the counter array below.
    if (item >= eItems || !ItemDataIsValid(item)) {
        return;
    }
    uint32_t& counter = mChangeCounter[item];
    // Skipping 0 at the wrap keeps a changed item distinct from one that never moved: 0xFFFFFFFE,
    // 0xFFFFFFFF, then 1.
    counter = counter == 0xFFFFFFFFu ? 1 : counter + 1;
}

void KelvaneMachine::NotifyItemCounterChanges() {
    for (uint8_t item = 0; item < eItems; ++item) {
        // The validity check looks tokens up in the machine's tables; it runs every pass, so it
        // comes after the counters, which seldom move.
        if (mChangeCounter[item] == mChangeNotifyCounter[item] || mChangeCounterNotifyFunction == nullptr ||
            !ItemDataIsValid(static_cast<ItemEnum>(item))) {
            // The notify counter is left behind on purpose: the difference remains, and the change
            // is reported in a later pass once the item is valid and a function is set.
            continue;
        }
        // Several increments between two passes give a single call. The counter is read again
        // after the call, so a change the function makes to this same item counts as reported.
        mChangeCounterNotifyFunction(item);
        mChangeNotifyCounter[item] = mChangeCounter[item];
    }
}

bool KelvaneMachine::ActionIsQueued(uint32_t code) {
    const ActionResultEnum result = ResultClassOf(code);
    // The range test needs Locked, Pending and Processing to stay adjacent in the enumeration.
    // Code 0 is neither queued, done nor an error.
    return result >= eActionResultLocked && result <= eActionResultProcessing;
}

bool KelvaneMachine::ActionIsDone(uint32_t code) {
    const ActionResultEnum result = ResultClassOf(code);
    return result == eActionResultDone || result == eActionResultData;
}

bool KelvaneMachine::ActionIsError(uint32_t code) { return ResultClassOf(code) >= eActionResultError; }

LanguageEnum KelvaneMachine::GetLanguageIndex(uint16_t symbol) {
    // The full difference is tested before it is narrowed to the 8-bit enumeration. Symbol 0x3F11
    // gives 17, eLanguageEnglishEU; 0x4011 gives 273, which is refused here but would be cut to 17
    // by the cast alone.
    if (symbol < kLanguageSymbolBase || !IsLanguage(symbol - kLanguageSymbolBase)) {
        return eLanguageDefault;
    }
    return static_cast<LanguageEnum>(symbol - kLanguageSymbolBase);
}

uint16_t KelvaneMachine::GetLanguageSymbolID(LanguageEnum language) {
    return static_cast<uint16_t>(kLanguageSymbolBase + language);
}

}  // namespace KelvaneApi
