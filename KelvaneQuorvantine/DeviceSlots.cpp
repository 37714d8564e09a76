/*
 * Stands between the machine's pub/sub messages and the PC link for the weld library and the
 * memory slots. Requests go out through mpClient; what the machine answers is stored in the weld
 * library and in two arrays of eight slots, one per side, and from there packed into bodies and
 * broadcast through pquorvantine. The two Update methods spread a full upload over many calls, at
 * most one message per call, and keep their place in members that ResetUploads puts back. Slot
 * numbers run from 1 to 8 on the left and 9 to 16 on the right, while the arrays count from 0.
 */
#include "KelvaneQuorvantine/DeviceSlots.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "Common/Helper/CommonFileFunctions.h"
#include "Common/Json/JsonTree.h"
#include "EventClient.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/QuorvantineGlobals.h"
#include "KelvaneQuorvantine/QuorvantineInterface.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/PrePackedMessages.h"
#include "KelvaneQuorvantine/SlotBodies.h"
#include "KelvaneQuorvantine/UnitConversions.h"
#include "SystemPaths.h"

DeviceSlots g_DeviceSlots;

namespace {

constexpr double kUploadPaceSeconds = 0.01;
constexpr int kSlotsPerSide = 8;

bool console() { return KelvaneErrorLog::gVerbosity >= 0; }

// The library file's document when it holds an array of entry objects under `key`; null, with
// why not, otherwise. Read quietly: the one line that reports the failure is the caller's.
JsonTree loadLibraryDocument(const std::string& path, const char* key, std::string& why) {
    if (!DoesThisFileExist(path)) {
        why = "no file " + path;
        return nullptr;
    }
    std::ifstream file(path, std::ios::in | std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Opening is checked after the read: an unopened stream just yields an empty text.
    if (!file.is_open() || file.bad()) {
        why = path + " cannot be read";
        return nullptr;
    }
    JsonTree document(cJSON_ParseWithLength(text.data(), text.size()));
    // Also catches a failed parse, since cJSON_IsObject is false for null.
    if (!cJSON_IsObject(document.get())) {
        if (console()) {
            std::printf("DeviceSlots::LoadWeldLibraryFromFile - Unable to LoadFromAJSONFile%s\n",
                        path.c_str());
        }
        why = path + " does not parse into a JSON object";
        return nullptr;
    }
    const cJSON* array = cJSON_GetObjectItemCaseSensitive(document.get(), key);
    if (!cJSON_IsArray(array)) {
        why = path + " holds no array under \"" + std::string(key) + "\"";
        return nullptr;
    }
    int index = 0;
    for (const cJSON* element = array->child; element != nullptr; element = element->next, ++index) {
        // One wrong element refuses the whole file, so the caller gets a complete library or none.
        // The index counts from 0: a bad third element is reported as 2.
        if (!cJSON_IsObject(element)) {
            why = path + ": element " + std::to_string(index) + " of \"" + key + "\" is no entry";
            return nullptr;
        }
    }
    return document;
}

}  // namespace

// Only the address of g_DeviceStatus is taken, so its constructor need not have run yet. Members
// are initialized in declaration order and the memory slot upload time copies the library's, so it
// has to stay declared after it.
DeviceSlots::DeviceSlots()
    : mDeviceStatus(&g_DeviceStatus),
      mWeldLibraryUploadLastMessage(Clock::now()),
      mMemorySlotUploadLastMessage(mWeldLibraryUploadLastMessage) {}

bool DeviceSlots::RequestWeldLibraryFromAPI() {
    const std::string path = kWeldLibraryFile;
    if (mpClient == nullptr) {
        KLOG_ERROR("DeviceSlots::RequestWeldLibraryFromAPI() - No Pub/Sub enabled.");
        std::printf("---- KelvaneQuorvantine - Failed to send Request.  nullptr issue!!!!\n");
        return false;
    }
    Kelvane::WeldProcessLibraryRequest request;
    // Path and key are the constants LoadWeldLibraryFromFile reads by, so that the library written
    // for this request is found again.
    request.set_JsonFilePath(path);
    request.set_LibraryJsonKey(kWeldLibraryKey);
    mpClient->Publish("weld_process_library_request", request);
    std::printf("---- KelvaneQuorvantine - Sent Request. lib should be stored in %s\n", path.c_str());
    return true;
}

bool DeviceSlots::RequestAllMemorySlotsFromAPI() {
    if (mpClient == nullptr) {
        KLOG_ERROR("DeviceSlots::RequestAllMemorySlotsFromAPI() - No Pub/Sub enabled.");
        return false;
    }
    Kelvane::GetMemorySlotSettingsRequest request;
    request.set_All(true);
    return mpClient->Publish("get_memory_slot_settings_request", request) == 0;
}

bool DeviceSlots::RequestMemorySlotSummarySetViaAPI(uint8_t number_of_entries) {
    if (mpClient == nullptr) {
        KLOG_ERROR("DeviceSlots::RequestMemorySlotSummarySetViaAPI() - No Pub/Sub enabled.");
        return false;
    }
    Kelvane::FleetManagementDownloadSummary summary;
    summary.set_NumberOfIncomingSlots(number_of_entries);
    return mpClient->Publish("memory_slot_download_summary", summary) == 0;
}

bool DeviceSlots::RequestMemorySlotSetViaAPI(const uint8_t* pBYTE, int length) {
    if (mpClient == nullptr) {
        KLOG_ERROR("DeviceSlots::RequestMemorySlotSetViaAPI() - No Pub/Sub enabled.");
        return false;
    }
    // A null pointer or a negative length becomes a size of 0; cast directly, a negative length
    // would turn into a huge size_t.
    Kelvane::FleetManagementDownloadRequest request = Quorvantine::MemorySlotBodyToDownloadRequest(
        pBYTE, pBYTE == nullptr || length < 0 ? 0 : static_cast<size_t>(length));
    return mpClient->Publish("set_memory_slot_settings_all_request", request) == 0;
}

// Publishes a weld control request and remembers what it asked for, because
// MemorySlotWeldControlReportFromAPI later needs m_isVoltageCommandEnabled to decide which voltage
// is in force.
bool DeviceSlots::RequestMemorySlotControlViaAPI(bool useAPowerSupplySetting, uint8_t thePowerSupplySetting,
                                                 bool isLeftGunSelected, bool isRightGunSelected,
                                                 bool isSynergic, bool isVoltageCommandEnabled,
                                                 float fVoltageCommand, bool isArcLengthCommandEnabled,
                                                 float fArcLengthCommand, bool isWireSpeedCommandEnabled,
                                                 float fWireSpeedCommand, bool isArcControlCommandEnabled,
                                                 float fArcControlCommand) {
    if (mpClient == nullptr) {
        KLOG_ERROR("DeviceSlots::RequestMemorySlotControlViaAPI() - No Pub/Sub enabled.");
        return false;
    }
    uint16_t id = 0;
    if (useAPowerSupplySetting) {
        // The right side's slots follow the left's eight: setting 3 on the right gun is id 11.
        // Without a power supply setting the id stays 0, for which the report handler leaves the
        // last active slot unchanged.
        id = isRightGunSelected ? static_cast<uint8_t>(thePowerSupplySetting + 8) : thePowerSupplySetting;
    }
    Kelvane::WeldControlDownloadRequest request;
    request.set_Id(id);
    // The values are filled in whether or not they are enabled; the ShouldSet flags tell which of
    // them count.
    request.set_Voltage(ConvertVoltage(fVoltageCommand));
    request.set_ArcLength(ConvertArcLength(fArcLengthCommand));
    request.set_WireFeedSpeed(ConvertWFS(fWireSpeedCommand));
    request.set_ArcControl(ConvertArcControl(fArcControlCommand));
    request.set_ShouldSetVoltage(isVoltageCommandEnabled);
    request.set_ShouldSetArcLength(isArcLengthCommandEnabled);
    request.set_ShouldSetWireFeedSpeed(isWireSpeedCommandEnabled);
    request.set_ShouldSetArcControl(isArcControlCommandEnabled);
    const bool published = mpClient->Publish("set_memory_slot_settings_weld_control_request", request) == 0;

    m_waitingForAControlResponse = true;
    m_useAPowerSupplySetting = useAPowerSupplySetting;
    m_thePowerSupplySetting = thePowerSupplySetting;
    m_isLeftGunSelected = isLeftGunSelected;
    m_isRightGunSelected = isRightGunSelected;
    m_isSynergic = isSynergic;
    m_isVoltageCommandEnabled = isVoltageCommandEnabled;
    m_fVoltageCommand = fVoltageCommand;
    m_isArcLengthCommandEnabled = isArcLengthCommandEnabled;
    m_fArcLengthCommand = fArcLengthCommand;
    m_isWireSpeedCommandEnabled = isWireSpeedCommandEnabled;
    m_fWireSpeedCommand = fWireSpeedCommand;
    m_isArcControlCommandEnabled = isArcControlCommandEnabled;
    m_fArcControlCommand = fArcControlCommand;
    m_id = id;
    // Read back from the request, so these hold the converted values, while the m_f members hold
    // the commands as they were passed in.
    m_arc_length = static_cast<uint16_t>(request.get_ArcLength());
    m_voltage = static_cast<uint16_t>(request.get_Voltage());
    m_wfs = static_cast<uint16_t>(request.get_WireFeedSpeed());
    m_arc_control = static_cast<uint16_t>(request.get_ArcControl());
    return published;
}

// Maps the last active id to its stored slot: 1 to 8 in the left array, 9 to 16 in the right one,
// so 11 is right index 2. Any other id gives null. The pointer leads into the arrays, so a later
// report for that slot changes what it shows.
const MemorySlotEntry* DeviceSlots::lastActiveSlot() const {
    if (m_LastActiveSlotId >= 1 && m_LastActiveSlotId <= kSlotsPerSide) {
        return &mLeftMemorySlots[static_cast<size_t>(m_LastActiveSlotId - 1)];
    }
    if (m_LastActiveSlotId > kSlotsPerSide && m_LastActiveSlotId <= 2 * kSlotsPerSide) {
        return &mRightMemorySlots[static_cast<size_t>(m_LastActiveSlotId - 9)];
    }
    return nullptr;
}

// Works out the commands in force from the reply to a control request: the reply's values first,
// then the slot's presets where no command was given. The id is stored first because
// lastActiveSlot reads it.
void DeviceSlots::MemorySlotWeldControlReportFromAPI(uint16_t id, int16_t arc_length, uint16_t voltage,
                                                     uint16_t wfs, uint16_t /*arc_control*/) {
    if (id != 0) {
        m_LastActiveSlotId = id;
    }
    m_LastActiveVoltsCommand = voltage;
    // The 16 bits are kept as they are: an arc length of -5 is held as 65531 and reads as -5 again
    // when cast to int16_t.
    m_LastActiveArcLengthCommand = static_cast<uint16_t>(arc_length);
    m_LastActiveWFSCommand = wfs;
    // Without a slot numbered 1-16 the reply's commands stand alone.
    if (const MemorySlotEntry* slot = lastActiveSlot()) {
        // Voltage goes by whether the last request enabled it, arc length by a reply of 0; wire
        // feed speed stays as replied.
        if (!m_isVoltageCommandEnabled) {
            m_LastActiveVoltsCommand = slot->mADT_PRESET_VOLTAGE;
        }
        if (arc_length == 0) {
            m_LastActiveArcLengthCommand = slot->mADT_PRESET_ARC_LENGTH;
        }
        m_LastActiveProgramName = slot->mPartText;
    }
    m_waitingForAControlResponse = false;
}

// Stores one reported slot and passes it on to the PC at once. The side comes from the secondary
// bit of the control byte, not from the slot number.
void DeviceSlots::MemorySlotReportFromAPI(const MemorySlotEntry& in) {
    const int slotNumber = in.mSlotId;
    const bool secondary = (in.mControlByte & MemorySlotEntry::kSecondaryBit) != 0;
    // A secondary slot may come numbered 9 to 16 or 1 to 8: 12 and 4 both give index 3. A slot
    // numbered 12 without the bit gives 11 and is refused below, as is number 0, which gives -1.
    const int index = slotNumber >= 9 && secondary ? slotNumber - 9 : slotNumber - 1;
    if (index < 0) {
        KLOG_ERROR("ERROR: DeviceSlots::MemorySlotReportFromAPI() - slot_index < 0.");
        return;
    }
    if (index >= kSlotsPerSide) {
        KLOG_ERROR("ERROR: DeviceSlots::MemorySlotReportFromAPI() - slot_index > 7.");
        return;
    }
    MemorySlotEntry& slot = secondary ? mRightMemorySlots[static_cast<size_t>(index)]
                                      : mLeftMemorySlots[static_cast<size_t>(index)];
    slot.CopyFrom(in);
    // The id of the eighth slot matters beyond this entry: UpdateQuorvantineAllMemorySlots waits
    // until it is no longer 0.
    slot.mSlotId = in.mSlotId;
    m_LastActiveProgramName = in.mPartText;
    if (in.mIsActive) {
        m_LastActiveSlotId = slotNumber;
        SetLastCommands(in.mADT_PRESET_VOLTAGE, in.mADT_PROFILE_SPEED, in.mADT_PRESET_ARC_LENGTH);
    }
    SendMemorySlotEntryMessage(secondary, index);
}

// The order is volts, wire feed speed, arc length; with three uint16_t in a row the compiler would
// not notice a swap.
void DeviceSlots::SetLastCommands(uint16_t volts, uint16_t wireFeedSpeed, uint16_t arcLength) {
    m_LastActiveVoltsCommand = volts;
    m_LastActiveWFSCommand = wireFeedSpeed;
    m_LastActiveArcLengthCommand = arcLength;
}

// Counts 1 to 8 on either side: the right side's first slot is 1 with isRightHandSide set, not 9.
// A number out of range gives an empty name.
std::string DeviceSlots::GetSlotProgramName(int slotId, bool isRightHandSide) const {
    if (slotId < 1 || slotId > kSlotsPerSide) {
        return {};
    }
    return (isRightHandSide ? mRightMemorySlots : mLeftMemorySlots)[static_cast<size_t>(slotId - 1)]
        .mPartText;
}

// The Send methods ask this before they pack anything and return without a message when it is
// false; nothing is queued for later.
bool DeviceSlots::canSend() const { return pquorvantine != nullptr && IsQuorvantineConnected(); }

void DeviceSlots::SendWeldLibrarySummaryMessage() {
    if (console()) {
        std::printf("-------> SendWeldLibrarySummaryMessage - Total Entries = %zu\n", mWeldLibrary.size());
    }
    if (!canSend()) {
        return;
    }
    uint8_t body[Quorvantine::kWeldLibrarySummarySize];
    Quorvantine::PackWeldLibrarySummary(mDeviceStatus->GetWeldLibraryPartNumber(),
                                        static_cast<uint16_t>(mWeldLibrary.size()), body);
    Quorvantine::QuorvantineMessage_WeldLibrarySummary message(sizeof body, body);
    pquorvantine->Broadcast_NewFormatMessage(&message);
}

void DeviceSlots::SendWeldLibraryEntryMessage(int entry_index) {
    if (entry_index < 0 || static_cast<size_t>(entry_index) >= mWeldLibrary.size()) {
        KLOG_CRITICAL("DeviceSlots::SendWeldLibraryEntryMessage - Index is too large");
        return;
    }
    if (!canSend()) {
        return;
    }
    uint8_t body[Quorvantine::kWeldLibraryEntrySize];
    Quorvantine::PackWeldLibraryEntry(static_cast<uint16_t>(entry_index),
                                      mWeldLibrary[static_cast<size_t>(entry_index)], body);
    Quorvantine::QuorvantineMessage_WeldLibraryEntry message(sizeof body, body);
    pquorvantine->Broadcast_NewFormatMessage(&message);
}

void DeviceSlots::SendMemorySlotEntryMessage(bool is_right, int slot_index) {
    if (slot_index < 0 || slot_index >= kSlotsPerSide) {
        KLOG_CRITICAL("DeviceSlots::SendMemorySlotEntryMessage - slot_index invalid = {}", slot_index);
        KLOG_CRITICAL(is_right ? "DeviceSlots::SendMemorySlotEntryMessage - Right Index is too large"
                               : "DeviceSlots::SendMemorySlotEntryMessage - Left Index is too large");
        return;
    }
    if (!canSend()) {
        return;
    }
    uint8_t body[Quorvantine::kMemorySlotBodySize];
    // The number comes from the position, not from the entry's mSlotId: right index 2 goes out as
    // 11.
    const uint8_t slotNumber = static_cast<uint8_t>(slot_index + (is_right ? 9 : 1));
    Quorvantine::PackMemorySlot(
        slotNumber, (is_right ? mRightMemorySlots : mLeftMemorySlots)[static_cast<size_t>(slot_index)], body);
    Quorvantine::QuorvantineMessage_MemorySlot message(sizeof body, body);
    pquorvantine->Broadcast_NewFormatMessage(&message);
}

bool DeviceSlots::paceElapsed(Clock::time_point last, double waitSeconds) const {
    return std::chrono::duration<double>(mNow() - last).count() >= waitSeconds;
}

// Forgets the place in the library, so the next UpdateQuorvantineWeldLibrary starts again with the
// summary.
void DeviceSlots::RestartWeldLibraryUpload() {
    mUploadingWeldLibrary = false;
    mIndexOfNextWeldLibraryEntry = 0;
}

void DeviceSlots::ResetUploads() {
    RestartWeldLibraryUpload();
    mUploadingMemorySlots = false;
    mSlotIdOfNextMemorySlot = 1;
}

// Meant to be called repeatedly until it returns true. The first call sends the summary, each
// later one a single entry once the pace has elapsed: three entries take four such calls, and the
// fourth returns true. The call after that starts a new upload.
bool DeviceSlots::UpdateQuorvantineWeldLibrary() {
    if (!mUploadingWeldLibrary) {
        mUploadingWeldLibrary = true;
        SendWeldLibrarySummaryMessage();
        mIndexOfNextWeldLibraryEntry = 0;
        mWeldLibraryWaitTimeInSeconds = kUploadPaceSeconds;
        mWeldLibraryUploadLastMessage = mNow();
        // With no entries the summary is the whole upload, so it is finished within the same call.
        if (mWeldLibrary.empty()) {
            mUploadingWeldLibrary = false;
            return true;
        }
        return false;
    }
    if (!paceElapsed(mWeldLibraryUploadLastMessage, mWeldLibraryWaitTimeInSeconds)) {
        return false;
    }
    // The size is asked anew on each call: if a reload has made the library shorter than the place
    // reached, the upload ends without reading past the end.
    if (static_cast<size_t>(mIndexOfNextWeldLibraryEntry) < mWeldLibrary.size()) {
        SendWeldLibraryEntryMessage(mIndexOfNextWeldLibraryEntry);
        ++mIndexOfNextWeldLibraryEntry;
        mWeldLibraryUploadLastMessage = mNow();
        if (static_cast<size_t>(mIndexOfNextWeldLibraryEntry) < mWeldLibrary.size()) {
            return false;
        }
    }
    mIndexOfNextWeldLibraryEntry = 0;
    mUploadingWeldLibrary = false;
    return true;
}

// Paced like the library upload, but the opening call only arms it, as there is no summary to
// send. Once the pace has elapsed each time, eight slots take nine calls and the sixteen of a dual
// feeder seventeen; true comes with the last.
bool DeviceSlots::UpdateQuorvantineAllMemorySlots() {
    const bool dual = mDeviceStatus->IsDualFeeder();
    const int lastSlot = dual ? 2 * kSlotsPerSide : kSlotsPerSide;
    // The last slot to be uploaded stands for the whole set: while its id is 0, no upload starts
    // or goes on.
    const MemorySlotEntry& eighth =
        dual ? mRightMemorySlots[kSlotsPerSide - 1] : mLeftMemorySlots[kSlotsPerSide - 1];
    if (eighth.mSlotId == 0) {
        return false;  // the machine has not reported its slots yet
    }
    if (!mUploadingMemorySlots) {
        mUploadingMemorySlots = true;
        mSlotIdOfNextMemorySlot = 1;
        mMemorySlotWaitTimeInSeconds = kUploadPaceSeconds;
        mMemorySlotUploadLastMessage = mNow();
        return false;
    }
    if (!paceElapsed(mMemorySlotUploadLastMessage, mMemorySlotWaitTimeInSeconds)) {
        return false;
    }
    const int slotNumber = mSlotIdOfNextMemorySlot;
    if (slotNumber <= kSlotsPerSide) {
        SendMemorySlotEntryMessage(false, slotNumber - 1);
    } else {
        // Number 9 is right index 0.
        SendMemorySlotEntryMessage(true, slotNumber - 9);
    }
    ++mSlotIdOfNextMemorySlot;
    mMemorySlotUploadLastMessage = mNow();
    if (mSlotIdOfNextMemorySlot > lastSlot) {
        mSlotIdOfNextMemorySlot = 1;
        mUploadingMemorySlots = false;
        return true;
    }
    return false;
}

bool DeviceSlots::ReplyFromWeldLibraryRequestFromAPI() {
    if (console()) {
        std::printf("DeviceSlots::ReplyFromWeldLibraryRequestFromAPI()\n");
    }
    // Kept for the comparison at the end: true means the contents changed, so a reply that brings
    // the same library, or a failed load that keeps the old one, gives false.
    const std::vector<WeldLibraryEntry> before = mWeldLibrary;
    std::string why;
    if (!LoadWeldLibraryFromFile(&why)) {
        KLOG_ERROR(
            "DeviceSlots::ReplyFromWeldLibraryRequestFromAPI() - Unable to load Weld Library. {}; the {} "
            "entries held are kept.",
            why, mWeldLibrary.size());
    }
    return mWeldLibrary != before;
}

bool DeviceSlots::LoadWeldLibraryFromFile(std::string* why) {
    // Read into a library of its own: a file that does not parse, or was written under another
    // key, is no empty library, and must not replace the one the PC was sent.
    std::string reason;
    const JsonTree document =
        loadLibraryDocument(Kelvane::systemPath(kWeldLibraryFile), kWeldLibraryKey, reason);
    std::vector<WeldLibraryEntry> loaded;
    if (!document || !ReadWeldLibraryFromJSON(document.get(), kWeldLibraryKey, loaded)) {
        if (why != nullptr) *why = reason;
        return false;
    }
    mWeldLibrary = std::move(loaded);
    if (console()) {
        std::printf("DeviceSlots::LoadSettingsFromFile - Loaded settings successfully. # Entries = %zu\n",
                    mWeldLibrary.size());
    }
    return true;
}

// Appends to out without clearing it, and a bad element returns false with the earlier ones
// already added, so the caller passes an empty vector it can throw away.
bool DeviceSlots::ReadWeldLibraryFromJSON(cJSON* pjson, const std::string& key,
                                          std::vector<WeldLibraryEntry>& out) {
    const cJSON* array = pjson == nullptr ? nullptr : cJSON_GetObjectItemCaseSensitive(pjson, key.c_str());
    if (!cJSON_IsArray(array)) {
        KLOG_ERROR("WeldLibrary::ReadWeldLibraryFromJSON() - failed to read weld library from json object.");
        return false;
    }
    for (cJSON* element = array->child; element != nullptr; element = element->next) {
        if (!cJSON_IsObject(element)) {
            KLOG_ERROR(
                "WeldLibrary::ReadWeldLibraryFromJSON() - failed to read weld library from json object.");
            return false;
        }
        WeldLibraryEntry entry;
        entry.ReadFromJSON(element);
        out.push_back(entry);
    }
    return true;
}
