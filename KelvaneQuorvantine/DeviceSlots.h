#pragma once
// The bridge's mirror of the machine's memory slots (eight per torch side) and weld library:
// asks KelvaneModule for them on the bus, keeps them, uploads them to the PC paced one message
// per main-loop pass, turns the PC's slot downloads and part tracking's slot and command
// selections into bus requests, and remembers the slot last active.
//
// Main thread only. The bus client, the PC link and the device status are not owned.

#include <cjson/cJSON.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Common/MemorySlots/MemorySlotEntry.h"
#include "Common/MemorySlots/WeldLibraryEntry.h"

namespace Kelvane {
class EventClient;
}
namespace Quorvantine {
class QuorvantineInterface;
}
class DeviceStatus;

class DeviceSlots {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr const char* kWeldLibraryFile = "/Kelvane/TarrowindWeldLib.json";
    static constexpr const char* kWeldLibraryKey = "weldLibrary";

    DeviceSlots();
    virtual ~DeviceSlots() = default;
    DeviceSlots(const DeviceSlots&) = delete;
    DeviceSlots& operator=(const DeviceSlots&) = delete;

    void SetEventClient(Kelvane::EventClient* client) { mpClient = client; }
    void SetQuorvantineInterface(Quorvantine::QuorvantineInterface* link) { pquorvantine = link; }
    // The device status whose library part number and feeder kind the uploads use
    // (g_DeviceStatus unless a test gives another).
    void SetDeviceStatus(DeviceStatus* status) { mDeviceStatus = status; }
    // The steady clock that paces the uploads.
    void SetClock(std::function<Clock::time_point()> now) { mNow = std::move(now); }

    // Requests to KelvaneModule: false without a bus client (logged) or a failed publish.
    bool RequestWeldLibraryFromAPI();  // true whatever the publish returned
    bool RequestAllMemorySlotsFromAPI();
    bool RequestMemorySlotSummarySetViaAPI(uint8_t number_of_entries);
    // A PC memory slot body (bytes beyond `length` read as 0).
    bool RequestMemorySlotSetViaAPI(const uint8_t* pBYTE, int length);
    bool RequestMemorySlotControlViaAPI(bool useAPowerSupplySetting, uint8_t thePowerSupplySetting,
                                        bool isLeftGunSelected, bool isRightGunSelected, bool isSynergic,
                                        bool isVoltageCommandEnabled, float fVoltageCommand,
                                        bool isArcLengthCommandEnabled, float fArcLengthCommand,
                                        bool isWireSpeedCommandEnabled, float fWireSpeedCommand,
                                        bool isArcControlCommandEnabled, float fArcControlCommand);

    // Replies from KelvaneModule.
    // The library file is ready: loads it. True when the library held here changed (any entry,
    // not only their number), so a PC sent the one before holds an outdated copy.
    bool ReplyFromWeldLibraryRequestFromAPI();
    void MemorySlotReportFromAPI(const MemorySlotEntry& in);
    void MemorySlotWeldControlReportFromAPI(uint16_t id, int16_t arc_length, uint16_t voltage, uint16_t wfs,
                                            uint16_t arc_control);

    // One step of each paced upload; true when the upload is complete.
    bool UpdateQuorvantineWeldLibrary();
    bool UpdateQuorvantineAllMemorySlots();
    // Both uploads start again from their beginning (summary, slot 1) on their next step: a
    // PC that connects gets everything, not the rest of an upload cut by a disconnect. Called
    // on connect and on disconnect.
    void ResetUploads();
    // The weld library upload alone starts again from its summary on its next step: the library
    // changed, and the rest of an upload under way would mix two libraries at the PC.
    void RestartWeldLibraryUpload();
    // One message each; nothing while the PC is not connected or no link is set.
    void SendWeldLibrarySummaryMessage();
    void SendWeldLibraryEntryMessage(int entry_index);
    void SendMemorySlotEntryMessage(bool is_right, int slot_index);

    void SetLastActiveSlotNumber(int slotId, bool isRightHandSide) {
        m_LastActiveSlotId = isRightHandSide ? slotId + 8 : slotId;
    }
    void SetLastCommands(uint16_t volts, uint16_t wireFeedSpeed, uint16_t arcLength);
    // The part text of slot 1-8 of that side; "" for any other number.
    std::string GetSlotProgramName(int slotId, bool isRightHandSide) const;
    int GetLastActiveSlotId() const { return m_LastActiveSlotId; }
    bool IsActiveSlotRightHandSide() const { return m_LastActiveSlotId >= 9 && m_LastActiveSlotId <= 16; }
    const std::string& GetLastActiveSlotProgramName() const { return m_LastActiveProgramName; }
    uint16_t GetLastActiveVoltsCommand() const { return m_LastActiveVoltsCommand; }
    uint16_t GetLastActiveArcLengthCommand() const { return m_LastActiveArcLengthCommand; }
    uint16_t GetLastActiveWFSCommand() const { return m_LastActiveWFSCommand; }
    bool IsWaitingForAControlResponse() const { return m_waitingForAControlResponse; }
    const MemorySlotEntry& GetSlot(bool isRight, int index) const {
        return isRight ? mRightMemorySlots.at(index) : mLeftMemorySlots.at(index);
    }
    size_t GetWeldLibrarySize() const { return mWeldLibrary.size(); }

    // Takes the file's library only when the file parses and holds an array of entries under the
    // key; otherwise the library held stays, and false with why (when asked).
    bool LoadWeldLibraryFromFile(std::string* why = nullptr);
    // Appends the array under `key`; an element that is not an object ends the read (false),
    // the entries before it kept.
    bool ReadWeldLibraryFromJSON(cJSON* pjson, const std::string& key, std::vector<WeldLibraryEntry>& out);

  private:
    // The slot of `m_LastActiveSlotId`, or null outside 1-16.
    const MemorySlotEntry* lastActiveSlot() const;
    bool canSend() const;
    bool paceElapsed(Clock::time_point last, double waitSeconds) const;

    const uint8_t defaultDeviceId = 72;
    Kelvane::EventClient* mpClient = nullptr;
    Quorvantine::QuorvantineInterface* pquorvantine = nullptr;
    DeviceStatus* mDeviceStatus;
    std::function<Clock::time_point()> mNow = [] { return Clock::now(); };
    std::vector<WeldLibraryEntry> mWeldLibrary;
    std::array<MemorySlotEntry, 8> mLeftMemorySlots;
    std::array<MemorySlotEntry, 8> mRightMemorySlots;
    bool mUploadingWeldLibrary = false;
    int32_t mIndexOfNextWeldLibraryEntry = 0;
    double mWeldLibraryWaitTimeInSeconds = 0.5;
    Clock::time_point mWeldLibraryUploadLastMessage;
    bool mUploadingMemorySlots = false;
    int32_t mSlotIdOfNextMemorySlot = 1;
    double mMemorySlotWaitTimeInSeconds = 0.5;
    Clock::time_point mMemorySlotUploadLastMessage;
    int32_t m_LastActiveSlotId = 0;
    std::string m_LastActiveProgramName;
    uint16_t m_LastActiveVoltsCommand = 0;
    uint16_t m_LastActiveArcLengthCommand = 0;
    uint16_t m_LastActiveWFSCommand = 0;
    bool m_waitingForAControlResponse = false;
    bool m_useAPowerSupplySetting = false;
    uint8_t m_thePowerSupplySetting = 0;
    bool m_isLeftGunSelected = false;
    bool m_isRightGunSelected = false;
    bool m_isSynergic = false;
    bool m_isVoltageCommandEnabled = false;
    float m_fVoltageCommand = 0.0f;
    bool m_isArcLengthCommandEnabled = false;
    float m_fArcLengthCommand = 0.0f;
    bool m_isWireSpeedCommandEnabled = false;
    float m_fWireSpeedCommand = 0.0f;
    bool m_isArcControlCommandEnabled = false;
    float m_fArcControlCommand = 0.0f;
    uint16_t m_id = 0;
    uint16_t m_arc_length = 0;
    uint16_t m_voltage = 0;
    uint16_t m_wfs = 0;
    uint16_t m_arc_control = 0;
};

// The bridge's one instance, built before main.
extern DeviceSlots g_DeviceSlots;
