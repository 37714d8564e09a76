#pragma once
// The host's picture of one node of the machine network: its serial while open, which parts of
// it are present (valid flags) and to be read again (refresh flags), its configuration, status,
// clock and counters, its host scheduler and its message-engine record. Lives by value in its
// link's node vector, indexed by node address; found through DasData::GetSystemNode.
// Runs on the facade's thread; `sMutex` guards the serial counter only.

#include <cstdint>
#include <list>
#include <vector>

#include "DataAccessSystem/DasDataHost.h"
#include "DataAccessSystem/DasMutex.h"
#include "DataAccessSystem/DasTypes.h"

namespace DasApi {

class DasDataNode {
  public:
    DasDataNode();
    virtual ~DasDataNode();
    DasDataNode(const DasDataNode&) = default;
    DasDataNode& operator=(const DasDataNode&) = default;

    // Opens the node for a link-system ID and returns its new serial, or 0 when refused (65535,
    // already open, not the model's node for that ID, or the serial lock not taken).
    DAS_SERIAL_T OpenNode(AN_LS_ID_T linkSystemId);
    // With the node's own non-zero serial: everything cleared and the node closed.
    bool CloseNode(DAS_SERIAL_T serial);
    bool NodeIsOpen() const { return mSerialNumber != 0; }

    // Clears the parts the bits name, then drops the bits from both flag words.
    void Clear(DAS_DATA_VALID_T flags);
    void SetNodeValidFlags(DAS_DATA_VALID_T flags);
    void ClearNodeValidFlags(DAS_DATA_VALID_T flags);
    void SetNodeRefreshFlags(DAS_DATA_VALID_T flags);
    void ClearNodeRefreshFlags(DAS_DATA_VALID_T flags) { mRefreshFlags &= ~flags; }

    void Update();
    // Logs through the model's text logs with link-system ID 65535.
    void LogText(uint32_t log, const char* text);

    DAS_SERIAL_T GetNodeSerialNumber() const { return mSerialNumber; }
    AN_LS_ID_T GetNodeLinkSystemID() const { return mMainSystemDas.LinkSystemID; }
    DAS_DATA_VALID_T GetNodeValidFlags() const { return mValidFlags; }
    DAS_DATA_VALID_T GetNodeRefreshFlags() const { return mRefreshFlags; }
    const DAS_DATA_STATUS_T& GetNodeStatusRecord() const { return mStatus; }
    const DAS_DATA_CONFIG_T& GetNodeConfig() const { return mConfig; }
    DAS_MAIN_SYSTEM_T* GetMainSystemDas() { return &mMainSystemDas; }
    const DAS_MAIN_SYSTEM_T* GetMainSystemDas() const { return &mMainSystemDas; }
    DasDataHost& GetHost() { return mHostAction; }
    const DasDataHost& GetHost() const { return mHostAction; }
    const DAS_DATA_NODE_INFO_T& GetNodeInfo() const { return mNodeInfo; }
    size_t GetLifeCount() const { return mLifeCounter.size() < 65535 ? mLifeCounter.size() : 65535; }
    size_t GetDeltaCount() const { return mDeltaCounter.size() < 65535 ? mDeltaCounter.size() : 65535; }
    size_t GetStatCount() const { return mStatCounter.size() < 65535 ? mStatCounter.size() : 65535; }
    size_t GetConfigUnitCount() const { return mConfigUnit.size() < 65535 ? mConfigUnit.size() : 65535; }
    size_t GetConfigConstantCount() const {
        return mConstantArray.size() < 65535 ? mConstantArray.size() : 65535;
    }

    static DAS_SERIAL_T mNextSerial;  // 0 is skipped
    static DasMutex sMutex;           // guards mNextSerial

  protected:
    DAS_SERIAL_T mSerialNumber = 0;
    DAS_DATA_VALID_T mValidFlags = 0;
    DAS_DATA_VALID_T mRefreshFlags = 0;
    DAS_DATA_CONFIG_T mConfig{};
    DAS_DATA_STATUS_T mStatus{};
    DAS_DATA_TIME_COUNTER_T mTime{};
    bool mAlternateUnits = false;
    bool mEnglishUnits = true;
    std::vector<AD_SYS_TABLE_UNIT_T> mConfigUnit;
    std::vector<AD_SYS_TABLE_CONSTANT_T> mConstantArray;
    std::vector<uint32_t> mLifeCounter;
    std::vector<uint32_t> mDeltaCounter;
    std::list<AD_SYS_EVENT_LOG_ENTRY_T> mEventLogEntry;
    std::vector<AD_SYS_EVENT_LOG_ENTRY_T> mFaultEventEntry;
    std::vector<uint32_t> mStatCounter;
    DasDataHost mHostAction;
    DAS_MAIN_SYSTEM_T mMainSystemDas{};
    DAS_DATA_NODE_INFO_T mNodeInfo{};
};

}  // namespace DasApi
