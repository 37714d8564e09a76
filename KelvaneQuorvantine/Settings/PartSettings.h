#pragma once
// One part program as the PC application downloads it: the part's id, label and barcode, its
// end-of-part tests with their windows, its part-tracking and memory-slot controls, its access
// level, and its welds in sequence order.
//
// A part owns its welds (copies are deep; no weld is shared between parts). A download runs in
// the receiving part: the part configuration message (0x10) resets the weld list and the
// counters, each weld configuration message (0x20) for this part appends and counts one weld.
// Main thread only.

#include <cjson/cJSON.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/Helper/CommonTypes.h"
#include "KelvaneQuorvantine/Settings/WeldSettings.h"

// The members between the part id and the weld list, declared once: MEMBER(type, name, default,
// key in the part settings file), in member and file order.
#define QUORVANTINE_PART_SETTINGS_MEMBERS(MEMBER)                    \
    MEMBER(std::string, sPartLabel, "", "PartLabel")                 \
    MEMBER(std::string, sPartBarcode, "", "PartBarcode")             \
    MEMBER(BYTE, bPTSControls, 0, "PTSControls")                     \
    MEMBER(float, fCycleTime, 60.0f, "CycleTime")                    \
    MEMBER(BYTE, bEndOfPartTestsEnabled, 0, "EndOfPartTestsEnabled") \
    MEMBER(float, fClampTimeMin, 0.0f, "ClampTimeMin")               \
    MEMBER(float, fClampTimeMax, 1000.0f, "ClampTimeMax")            \
    MEMBER(float, fArcTimeMin, 0.0f, "ArcTimeMin")                   \
    MEMBER(float, fArcTimeMax, 1000.0f, "ArcTimeMax")                \
    MEMBER(float, fWireUsedMin, 0.0f, "WireUsedMin")                 \
    MEMBER(float, fWireUsedMax, 1000.0f, "WireUsedMax")              \
    MEMBER(WORD, wAccessLevel, 0, "AccessLevel")                     \
    MEMBER(BYTE, bMemoryControls, 0, "MemoryControls")

class PartSettings {
  public:
    PartSettings() : PartSettings(1) {}
    // Uninitialised, with the one default weld (id 1) and both counters 0.
    explicit PartSettings(WORD partId);
    virtual ~PartSettings() = default;
    PartSettings(const PartSettings&) = delete;
    PartSettings& operator=(const PartSettings&) = delete;

    // Every member to its default and the weld list to one default weld with id 1; the part id,
    // the initialised flag and the counters stay.
    void SetDefaults();
    // A deep copy of the part and its welds, which also marks this part initialised; the download
    // counters are not copied. False, nothing changed, for a null source.
    bool CopyFrom(const PartSettings* source);

    // Defaults first, then the part keys (a bad or missing key keeps its default; a missing
    // "PartID" keeps the constructor's id) and the welds: a missing "NumberOfWelds" keeps the one
    // default weld, an explicit "0" means no welds, any other count takes the "Welds" array as
    // it is (no array: no welds). Marks the part initialised. False only for a null object.
    bool ReadFromJSON(cJSON* object);
    // The part keys, "NumberOfWelds", and "Welds" when there is at least one weld. False for a
    // null object, or when memory for the welds ran out.
    bool WriteToJSON(cJSON* object) const;

    // A part configuration body (message 0x10): the part's id, tests, windows, texts and
    // controls, and the number of weld messages to expect; empties the weld list and restarts the
    // count. Bodies of 57 bytes or fewer are refused with an error log, the part unchanged.
    bool ReceivePartConfigMessage(const uint8_t* body, int length);
    // A weld configuration body (message 0x20): appends one weld parsed from it and counts it.
    // Bodies of 221 bytes or fewer are refused with an error log; a weld of another part is
    // refused silently. Both leave the part unchanged.
    bool ReceiveWeldConfigMessage(const uint8_t* body, int length);

    int GetNumberOfWelds() const { return static_cast<int>(weldSettings.size()); }
    // Null when the index is negative or not below the number of welds. The part keeps ownership.
    WeldSettings* GetWeldAtIndex(int index) const;
    // The first weld in list order with the id; null when none. The part keeps ownership.
    WeldSettings* GetWeldById(WORD weldId) const;
    bool IsThisWeldExpected(WORD weldId) const { return GetWeldById(weldId) != nullptr; }
    void DeleteWeldSettings() { weldSettings.clear(); }
    // Gives a part without welds the one default weld (id 1) that its file, written with no welds,
    // reads back with; a part with welds is left alone. True when the weld was added.
    bool AddDefaultWeldWhenEmpty();

    WORD GetPartID() const { return wPartID; }
    void SetPartID(WORD partId) { wPartID = partId; }
    bool IsUnInitialized() const { return isUnInitialized; }
    const std::string& GetPartLabel() const { return sPartLabel; }
    const std::string& GetPartBarcode() const { return sPartBarcode; }
    float GetCycleTime() const { return fCycleTime; }
    float GetClampTimeMin() const { return fClampTimeMin; }
    float GetClampTimeMax() const { return fClampTimeMax; }
    float GetArcTimeMin() const { return fArcTimeMin; }
    float GetArcTimeMax() const { return fArcTimeMax; }
    float GetWireUsedMin() const { return fWireUsedMin; }
    float GetWireUsedMax() const { return fWireUsedMax; }
    WORD GetAccessLevel() const { return wAccessLevel; }
    bool IsClampTimeTestEnabled() const { return (bEndOfPartTestsEnabled & 0x01) != 0; }
    bool IsArcTimeTestEnabled() const { return (bEndOfPartTestsEnabled & 0x02) != 0; }
    bool IsWireUsedTestEnabled() const { return (bEndOfPartTestsEnabled & 0x04) != 0; }
    bool IsFaultOnExtraWeldsEnabled() const { return (bPTSControls & 0x01) != 0; }
    bool IsRepairModeEnabled() const { return (bPTSControls & 0x02) != 0; }
    bool IsAutoIncrementEnabled() const { return (bPTSControls & 0x04) != 0; }
    bool IsMemoryMgmtEnabled() const { return (bMemoryControls & 0x01) != 0; }
    bool IsMemoryButtonsDisabled() const { return (bMemoryControls & 0x02) != 0; }
    bool IsMemoryParamChangesDisbled() const { return (bMemoryControls & 0x04) != 0; }
    int32_t GetNumberOfWeldsToReceive() const { return iNumberOfWeldsToReceive; }
    int32_t GetNumberOfWeldsReceivedSoFar() const { return iNumberOfWeldsReceivedSoFar; }
    bool IsPartDownloadReadyToSave() const { return iNumberOfWeldsReceivedSoFar >= iNumberOfWeldsToReceive; }

  private:
    WORD wPartID;
    bool isUnInitialized = true;
#define QUORVANTINE_PART_SETTINGS_FIELD_(type, name, defaultValue, key) type name{};
    QUORVANTINE_PART_SETTINGS_MEMBERS(QUORVANTINE_PART_SETTINGS_FIELD_)
#undef QUORVANTINE_PART_SETTINGS_FIELD_
    std::vector<std::unique_ptr<WeldSettings>> weldSettings;
    int32_t iNumberOfWeldsReceivedSoFar = 0;
    int32_t iNumberOfWeldsToReceive = 0;
};
