/*
 * Reads the slots a finished action left in the machine's slot list, turns them into entries or
 * reports and publishes these on the bus. Update() picks the parse and publish steps by the code
 * of the front request, and publishing starts only after parsing has succeeded. Slot entries are
 * built from two readonly sets that are read one after the other into the same entry. A poll also
 * reads the global settings, and it uses the last known copies in the shared data to publish a
 * single slot or the globals only when they changed.
 */
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimParseAndPublishDataResultState.h"

#include <cstring>
#include <exception>
#include <iostream>

#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimWaitStates.h"
#include "KelvaneModule/Tarrowind/SpeedConverter.h"

using KelvaneApi::KelvaneMachineSlot;
namespace AuxData = KelvaneApi::AuxData;

namespace {

constexpr const char* kPrefix = "ShimParseAndPublishDataResultState::";

// The entry's parameter words in declaration order: 62 of set 1, then 15 of set 2, then the
// program group and sub-type.
constexpr WORD MemorySlotEntry::*kWords[] = {
#define MEMORY_SLOT_WORD_POINTER(name) &MemorySlotEntry::name,
    MEMORY_SLOT_PARAMETER_WORDS(MEMORY_SLOT_WORD_POINTER)
#undef MEMORY_SLOT_WORD_POINTER
};
constexpr size_t kSet1Words = 62;
constexpr size_t kSet2Words = 15;
// 62 + 15 + 2 = 79 pointers are expected, so a word added to or removed from the macro stops the
// build. Reordered words pass this check but would send values to the wrong fields.
static_assert(sizeof(kWords) / sizeof(kWords[0]) == kSet1Words + kSet2Words + 2, "");

// Speeds the machine gives in metric units when it runs metric; the amperage-based speeds and the
// profile deltas are not speeds in that sense.
constexpr WORD MemorySlotEntry::*kSpeedWords[] = {
    &MemorySlotEntry::mADT_PRESET_SPEED,
    &MemorySlotEntry::mADT_PRESET_SPEED_MAX,
    &MemorySlotEntry::mADT_PRESET_SPEED_MIN,
    &MemorySlotEntry::mADT_LIMIT_SPEED_HIGH,
    &MemorySlotEntry::mADT_LIMIT_SPEED_LOW,
    &MemorySlotEntry::mADT_PRESET_RUN_IN_SPEED,
    &MemorySlotEntry::mADT_PRESET_RUN_IN_SPEED_MAX,
    &MemorySlotEntry::mADT_PRESET_RUN_IN_SPEED_MIN,
    &MemorySlotEntry::mADT_START_SPEED,
    &MemorySlotEntry::mADT_CRATER_SPEED,
    &MemorySlotEntry::mADT_PROFILE_SPEED,
};

// A field position the slot does not have.
struct MissingField : std::exception {
    explicit MissingField(size_t at) : position(at) {}
    const char* what() const noexcept override { return "slot field index out of range"; }
    // The position that was asked for, counted from 0; the readonly and weld-control parsers put
    // it into their error text.
    size_t position;
};

// Throws rather than reading past the end, so parsers can read fields in sequence and handle a
// short slot in one catch block.
uint16_t valueAt(const KelvaneMachineSlot& slot, size_t position) {
    if (position >= slot.mFieldVector.size()) {
        throw MissingField(position);
    }
    return slot.mFieldVector[position].Value;
}

// Compares the seven fields that ParseGlobalSlotData() fills. A field added there must be added
// here too, or a poll will not publish a change in it.
bool sameGlobals(Kelvane::GlobalMemorySlotDownload& a, Kelvane::GlobalMemorySlotDownload& b) {
    return a.get_PresetJogSpeed() == b.get_PresetJogSpeed() &&
           a.get_AutoJogDistance() == b.get_AutoJogDistance() &&
           a.get_AutoPurgeTime() == b.get_AutoPurgeTime() && a.get_LockCode() == b.get_LockCode() &&
           a.get_Locked() == b.get_Locked() && a.get_MetricUnits() == b.get_MetricUnits() &&
           a.get_LanguageIndex() == b.get_LanguageIndex();
}

// Takes an error number of either sign: -5 and 5 give the same text.
std::string errnoText(int result) { return std::strerror(result < 0 ? -result : result); }

}  // namespace

void ShimParseAndPublishDataResultState::Enter() {
    ShimState::Enter();
    // Both reports are members that outlive one action, so they start empty here; otherwise fields
    // set for an earlier request could be published with this one.
    weldControlDownloadReport = Kelvane::WeldControlDownloadReport();
    receivedGlobalSlotDownload = Kelvane::GlobalMemorySlotDownload();
}

void ShimParseAndPublishDataResultState::Exit() {
    GetActionResult(true);
    // A slot the operator may not change locks the machine's adjustments while it is active.
    data->flags.SetSystemLockAdjust(!IsActiveMemorySlotModifiable());
}

// Makes one attempt per request: each path ends in a transition, to nextState on success and to
// errorState on a failed step or a request code without a case.
void ShimParseAndPublishDataResultState::Update() {
    bool done = false;
    switch (data->requestQueue.GetFrontRequestCode()) {
        case ShimActionRequest::RETRIEVE_MEMORY_SLOTS:
        case ShimActionRequest::DOWNLOAD_FLEET_MANAGEMENT:
            done = ParseRetrievedData() && PublishRetrievedData();
            break;
        case ShimActionRequest::DOWNLOAD_WELD_CONTROL:
            done = ParseWeldControlData() && PublishWeldControlData();
            break;
        case ShimActionRequest::DOWNLOAD_GLOBAL_SETTINGS:
            // A global settings download has its slot at index 0, while a poll finds it behind the
            // memory slots. The copies move only after publishing has succeeded.
            done = ParseGlobalSlotData(0) && PublishGlobalSlotData();
            if (done) {
                MoveGlobalCopies();
            }
            break;
        case ShimActionRequest::POLL:
            done = HandlePoll();
            break;
        default:
            break;
    }
    TransitionTo(done ? nextState : errorState);
}

// With n virtual slots, set 1 takes n list positions from indexOfReadonlySlots and set 2 the next
// n. For n = 8 and a first index of 0 these are 0-7 and 8-15. Resizing keeps old entries, so after
// a failure the vector can mix new and earlier values; the false result keeps them from being
// published.
bool ShimParseAndPublishDataResultState::ParseRetrievedData() {
    const size_t n = data->requestQueue.Front().virtualSlots.size();
    data->memorySlotEntries.resize(n);
    if (n == 0) {
        Record(std::string(kPrefix) + "ParseRetrievedData() -- slot entries vector is empty.");
        return false;
    }
    if (!ParseReadonlySet(1, data->indexOfReadonlySlots) ||
        !ParseReadonlySet(2, data->indexOfReadonlySlots + n)) {
        return false;
    }
    // Conversion waits until both sets are in, because it rewrites the speed words in place and
    // must run just once on each freshly read entry.
    for (MemorySlotEntry& entry : data->memorySlotEntries) {
        SetSpeedFieldsToQuorvantineUnits(entry);
    }
    return true;
}

bool ShimParseAndPublishDataResultState::ParseReadonlySet(int set, size_t firstIndex) {
    const std::vector<uint16_t>& virtualSlots = data->requestQueue.Front().virtualSlots;
    const std::string where = std::string(kPrefix) + "ParseRetrievedData() -- ";
    for (size_t i = 0; i < virtualSlots.size(); ++i) {
        const size_t index = firstIndex + i;
        const std::string which =
            std::to_string(index) + ", virtual slot = " + std::to_string(virtualSlots[i]);
        KelvaneMachineSlot slot;
        try {
            slot = data->kmt->GetConstSlot(static_cast<unsigned>(index), true);
        } catch (const std::exception& error) {
            // Parsing on would read whatever slot was fetched before as this one.
            std::cerr << error.what() << '\n';
            Record(where + "failed to get slot from slot list readonly set #" + std::to_string(set) +
                   ". Slot index = " + which);
            return false;
        }
        // The same i serves both sets, so set 2 completes the entry that set 1 began.
        MemorySlotEntry* entry = &data->memorySlotEntries[i];
        const bool parsed = set == 1 ? ParseReadonlySlot1(entry, slot, virtualSlots[i])
                                     : ParseReadonlySlot2(entry, slot, virtualSlots[i]);
        if (!parsed) {
            Record(where +
                   (set == 1 ? "failed to parse readonly slot readonly set #1. Slot index = "
                             : "failed to parse readonly slot set #2. Slot index = ") +
                   which);
            return false;
        }
    }
    return true;
}

// Both sets start with the slot's virtual slot and fail alike on a missing field; `readFields`
// takes the rest of the set once the slot is known to be the expected one.
template <typename ReadFields>
bool ShimParseAndPublishDataResultState::ParseReadonlySet(const char* function, MemorySlotEntry* entry,
                                                          const KelvaneMachineSlot& slot,
                                                          uint16_t expectedVirtualSlot,
                                                          ReadFields readFields) {
    const std::string where = std::string(kPrefix) + function + " -- ";
    if (entry == nullptr) {
        Record(where + "the memory slot entry is a nullptr.");
        return false;
    }
    // Stays 0 until the first field is read, so a slot without fields is recorded with actual
    // virtual slot 0.
    uint16_t actual = 0;
    try {
        actual = valueAt(slot, 0);
        // When the active slot was asked for, any virtual slot is accepted, and the number found
        // is handed on to readFields.
        if (expectedVirtualSlot != KelvaneApi::eSlotActive && actual != expectedVirtualSlot) {
            Record(where +
                   "the virtual slot in the slot list is different than expected. expected virtual slot = " +
                   std::to_string(expectedVirtualSlot) + ", actual virtual slot = " + std::to_string(actual));
            return false;
        }
        readFields(actual);
    } catch (const MissingField& missing) {
        std::cerr << missing.what() << '\n';
        Record(where + "exception thrown when indexing into slot's field array. slotFieldIndex = " +
               std::to_string(missing.position) + ", actual virtual slot = " + std::to_string(actual));
        return false;
    }
    return true;
}

bool ShimParseAndPublishDataResultState::ParseReadonlySlot1(MemorySlotEntry* entry,
                                                            const KelvaneMachineSlot& slot,
                                                            uint16_t expectedVirtualSlot) {
    return ParseReadonlySet("ParseReadonlySlot1()", entry, slot, expectedVirtualSlot, [&](uint16_t actual) {
        // The id comes from the number the slot reports, not from the requested one, so a poll of
        // the active slot gets the id of the real slot if the table knows it.
        entry->mSlotId = data->GetSlotIdFromVirtualSlot(actual);
        entry->mIsActive = actual == data->kmt->GetActiveVirtualSlot();
        // Position 0 holds the virtual slot, so words are shifted by one: word 0 comes from
        // position 1 and word 61 from position 62. The slot therefore needs at least 63 fields.
        for (size_t word = 0; word < kSet1Words; ++word) {
            entry->*kWords[word] = valueAt(slot, word + 1);
        }
    });
}

// Reads positions 0 to 25, so the slot needs at least 26 fields. A shorter one fails as a whole,
// though the entry keeps the words read before the gap.
bool ShimParseAndPublishDataResultState::ParseReadonlySlot2(MemorySlotEntry* entry,
                                                            const KelvaneMachineSlot& slot,
                                                            uint16_t expectedVirtualSlot) {
    return ParseReadonlySet("ParseReadonlySlot2()", entry, slot, expectedVirtualSlot, [&](uint16_t actual) {
        for (size_t word = 0; word < kSet2Words; ++word) {
            // Continues in kWords where set 1 stopped: kWords[62] comes from position 1 and
            // kWords[76] from position 15.
            entry->*kWords[kSet1Words + word] = valueAt(slot, word + 1);
        }
        entry->SetControlByteIsSlotSynergic(valueAt(slot, 16) != AuxData::ADS_TEXT_OFF);
        // One field feeds two control bits. At most one of them is set, and a value that is
        // neither of the two texts clears both.
        const uint16_t dualSchedule = valueAt(slot, 17);
        entry->SetControlByteDualSchedule(dualSchedule == AuxData::ADS_TEXT_TRIGGER,
                                          dualSchedule == AuxData::ADS_TEXT_DSS_SWITCH);
        entry->SetControlByteLimitsEnabled(valueAt(slot, 18) != AuxData::ADS_TEXT_OFF);
        // Entries are reused between requests, so without this the new text would be appended to
        // the old one.
        entry->mPartText.clear();
        // Each field packs two characters, low byte first: 0x4241 gives 'A' and then 'B'. Four
        // fields add eight characters, zero bytes included.
        for (size_t position = 19; position <= 22; ++position) {
            const uint16_t pair = valueAt(slot, position);
            entry->mPartText.push_back(static_cast<char>(pair & 0xFF));
            entry->mPartText.push_back(static_cast<char>(pair >> 8));
        }
        // The last two words of kWords are set by name, because in the slot they follow the part
        // text instead of the other words.
        entry->mADT_PGM_GROUP_ID = valueAt(slot, 23);
        entry->mADT_PGM_SUB_TYPE_ID = valueAt(slot, 24);
        // Without the lock-out the operator may select the slot.
        entry->SetControlByteIsSlotSelectable(valueAt(slot, 25) == AuxData::ADS_TEXT_OFF);
        const ShimData::SlotId slotId = data->GetSlotIdFromVirtualSlot(actual);
        // Ids 9 to 16 are the right-hand slots; ACTIVE, which also stands for an unknown virtual
        // slot, is 0 and does not count as secondary.
        entry->SetControlByteIsSlotSecondary(slotId > ShimData::LEFT_8);
        // The settings array starts at LEFT_1, so id 1 uses element 0 and id 16 element 15. ACTIVE
        // has to be tested first, since 0 - 1 would index outside the array.
        entry->SetControlByteIsSlotModifiable(slotId == ShimData::ACTIVE ||
                                              data->memorySlotModifiableSettings[slotId - 1]);
    });
}

void ShimParseAndPublishDataResultState::SetSpeedFieldsToQuorvantineUnits(MemorySlotEntry& entry) {
    const bool metric = data->IsMetricModeActive();
    for (WORD MemorySlotEntry::*speed : kSpeedWords) {
        entry.*speed =
            SpeedConverter::GetWireFeedSpeedForQuorvantine(static_cast<uint16_t>(entry.*speed), metric);
    }
}

// Unlike the memory slots, this slot has no virtual slot number in front: its settings start at
// position 0. One catch block covers both a failed fetch and a missing field, as MissingField is a
// std::exception. Values are converted before they are stored, so later comparisons are between
// converted values.
bool ShimParseAndPublishDataResultState::ParseGlobalSlotData(size_t index) {
    try {
        const KelvaneMachineSlot slot = data->kmt->GetConstSlot(static_cast<unsigned>(index), true);
        Kelvane::GlobalMemorySlotDownload& g = receivedGlobalSlotDownload;
        g.set_PresetJogSpeed(valueAt(slot, 0));
        g.set_AutoJogDistance(valueAt(slot, 1));
        g.set_AutoPurgeTime(valueAt(slot, 2));
        g.set_LockCode(valueAt(slot, 3));
        g.set_Locked(valueAt(slot, 4));
        g.set_MetricUnits(valueAt(slot, 5));
        g.set_LanguageIndex(valueAt(slot, 6));
    } catch (const std::exception& error) {
        Record(std::string(kPrefix) + "ParseGlobalSlotData() -- exception thrown." + error.what());
        return false;
    }
    ConvertToQuorvantineValues(receivedGlobalSlotDownload);
    return true;
}

bool ShimParseAndPublishDataResultState::ParseWeldControlData() {
    const std::string where = std::string(kPrefix) + "ParseWeldControlData() -- ";
    Kelvane::WeldControlDownloadReport& report = weldControlDownloadReport;
    // With no value to set there is no slot to parse, and the report carries only the id of the
    // slot that is now active.
    if (!ShouldSetAnyWeldControlValue(data->requestQueue.Front().weldControlSlotToDownload)) {
        // Only the active slot was switched.
        report.set_Id(data->GetSlotIdFromVirtualSlot(data->kmt->GetActiveVirtualSlot()));
        return true;
    }
    KelvaneMachineSlot slot;
    try {
        slot = data->kmt->GetConstSlot(0, true);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        Record(where + "exception thrown when indexing into kmt's slot list.");
        return false;
    }
    const uint16_t expected = data->GetVirtualSlotToSwitchTo();
    uint16_t actual = 0;
    try {
        actual = valueAt(slot, 0);
        // Accepts the expected slot or the machine's active one, and any slot when the active slot
        // was asked for. The report's id is taken from the slot actually found.
        if (actual != expected && actual != data->kmt->GetActiveVirtualSlot() &&
            expected != KelvaneApi::eSlotActive) {
            Record(where +
                   "the virtual slot in the slot list is different than expected. expected virtual slot = " +
                   std::to_string(expected) + ", actual virtual slot = " + std::to_string(actual));
            return false;
        }
        report.set_Id(data->GetSlotIdFromVirtualSlot(actual));
        report.set_ArcLength(valueAt(slot, 1));
        report.set_Voltage(valueAt(slot, 2));
        report.set_WireFeedSpeed(
            SpeedConverter::GetWireFeedSpeedForQuorvantine(valueAt(slot, 3), data->IsMetricModeActive()));
        report.set_ArcControl(valueAt(slot, 4));
    } catch (const MissingField& missing) {
        std::cerr << missing.what() << '\n';
        Record(where + "exception thrown when indexing into slot's field array. slotFieldIndex = " +
               std::to_string(missing.position) + ", expected virtual slot = " + std::to_string(expected) +
               ", actual virtual slot = " + std::to_string(actual) +
               " (if 0, exception thrown when indexing into the virtual slot)");
        return false;
    }
    return true;
}

bool ShimParseAndPublishDataResultState::HandlePoll() {
    const size_t n = data->requestQueue.Front().virtualSlots.size();
    // The global settings are the last of the 2n + 1 polled slots: n = 1 gives a count of 3 and
    // index 2, n = 8 gives 17 and index 16. With indexOfReadonlySlots at 0 this is the position
    // right after both sets.
    if (!ParseRetrievedData() || !ParseGlobalSlotData(ShimData::GetPollSlotCount(n) - 1)) {
        return false;
    }
    std::vector<MemorySlotEntry>& entries = data->memorySlotEntries;
    // Several entries come from a full read and are published without comparison. A single entry
    // is published only if it differs from the last known active slot, which keeps the one-second
    // poll from repeating unchanged data.
    const bool publishEntries =
        entries.size() > 1 ||
        (entries.size() == 1 && entries.front() != data->lastKnownActiveMemorySlotEntry);
    if (publishEntries) {
        // Points into the shared vector, which must not be resized until the copy below is made.
        const MemorySlotEntry* active = nullptr;
        for (const MemorySlotEntry& entry : entries) {
            if (entry.mIsActive) {
                active = &entry;
                break;
            }
        }
        if (active == nullptr && entries.size() > 1) {
            Record(std::string(kPrefix) +
                   "UpdateLastKnownActiveSlotData() -- (NOTE - this is normal if a settings reset occurred "
                   "while "
                   "polling) Couldn't find the active slot among the slot entries.");
            return false;
        }
        if (!PublishRetrievedData()) {
            return false;
        }
        // The copy is made only after publishing: if that fails, the entry still differs from the
        // last known one and the next poll tries again.
        if (active != nullptr) {
            data->lastKnownActiveMemorySlotEntry = *active;
        }
    }
    if (!sameGlobals(receivedGlobalSlotDownload, data->currentGlobalMemorySlotSettings) &&
        !PublishGlobalSlotData()) {
        return false;
    }
    // Runs for unchanged settings too. With copies A and B, receiving B again leaves both as B, so
    // the last known copy catches up one poll after a change.
    MoveGlobalCopies();
    return true;
}

void ShimParseAndPublishDataResultState::MoveGlobalCopies() {
    data->lastKnownGlobalMemorySlotSettings = data->currentGlobalMemorySlotSettings;
    data->currentGlobalMemorySlotSettings = receivedGlobalSlotDownload;
}

bool ShimParseAndPublishDataResultState::Publish(const char* operation, const std::string& channel,
                                                 Kelvane::KelvaneDataTypeBase& payload) {
    const std::string where = std::string(kPrefix) + operation + "() -- ";
    // The client is null until ShimIdleState::InitializeData() has stored one, so publishing
    // before that ends as a recorded failure.
    if (data->client == nullptr) {
        Record(where + "event client is a nullptr.");
        return false;
    }
    const int result = data->client->Publish(channel, payload);
    if (result != 0) {
        Record(where + "failed to publish data result. errno = " + errnoText(result));
        return false;
    }
    return true;
}

// Sends one report per entry, in the order of the request. The first failure stops the loop, and
// reports already sent are not taken back.
bool ShimParseAndPublishDataResultState::PublishRetrievedData() {
    for (const MemorySlotEntry& entry : data->memorySlotEntries) {
        Kelvane::MemorySlotSettingsReport report;
        entry.ConvertTo(report);
        if (!Publish("PublishRetrievedData", "memory_slot_settings_report", report)) {
            return false;
        }
    }
    return true;
}

bool ShimParseAndPublishDataResultState::PublishGlobalSlotData() {
    return Publish("PublishGlobalSlotData", "memory_slot_settings_global_reply", receivedGlobalSlotDownload);
}

bool ShimParseAndPublishDataResultState::PublishWeldControlData() {
    return Publish("PublishWeldControlData", "memory_slot_settings_weld_control_reply",
                   weldControlDownloadReport);
}

// A virtual slot the table does not know gives ACTIVE and so counts as modifiable. For RIGHT_1, id
// 9, element 8 decides.
bool ShimParseAndPublishDataResultState::IsActiveMemorySlotModifiable() {
    const ShimData::SlotId slotId = data->GetSlotIdFromVirtualSlot(data->kmt->GetActiveVirtualSlot());
    return slotId == ShimData::ACTIVE || data->memorySlotModifiableSettings[slotId - 1];
}
