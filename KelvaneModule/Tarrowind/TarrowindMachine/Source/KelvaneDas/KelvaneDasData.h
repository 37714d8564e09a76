/*
 * Holds plain state with almost no behaviour: two structures that take their contents through
 * Assign from the DAS configuration and status, and a class that embeds them beside flags,
 * counters and times. Components consult it to decide what they may do: the life lookup bounds its
 * indices by mConfiguration, and a mode change waits while mSlotActionIsActive is set. The members
 * are public and there is no locking, so a changed value is seen by whichever component looks
 * next.
 */
#pragma once
// The one record of machine state that every component of a machine container reads and writes:
// validity, the copies of the machine node's configuration and status, the time base and the
// weld-tracking marks. Owned by its container; one thread (the facade's user) touches it.

#include <bitset>
#include <cstdint>

#include "DataAccessSystem/DasTypes.h"
#include "KelvaneMachine.h"

namespace KelvaneDasApi {

constexpr uint32_t kDasDataValidCanary = 0xB14DFEED;

// Where the well-known parts of the machine node's configuration are; 255 = absent.
struct KelvaneDasNodeConfiguration {
    uint16_t TokenRevision;
    uint16_t PayloadSize;
    uint16_t ConstantCount;
    uint16_t ListCount;
    uint16_t UnitCount;
    uint16_t TableCount;
    uint16_t InfoCount;
    uint16_t StoredMemories;
    uint16_t ActivePrograms;
    uint16_t StoredPrograms;
    uint16_t LifeCount;
    uint16_t GroupCount;
    uint16_t ProcessCount;
    uint8_t UnitList;
    uint8_t TypeList;
    uint8_t TableList;
    uint8_t InformationList;
    uint8_t LifeList;
    uint8_t GroupList;
    uint8_t ProcessList;
    uint8_t ModelList;
    uint8_t StatusTable;
    uint8_t OperationTable;
    uint8_t ModelTable;
    uint8_t KelvaneVirnTable;
    uint8_t PresetTable;
    uint8_t ConfigurationTable;
    uint8_t MemorySlotTable;
    uint8_t ProgramSlotTable;
    uint8_t ProgramPageTable;

    void Assign(const DAS_DATA_CONFIG_T& config);
};

struct KelvaneDasNodeStatus {
    uint16_t Status1Flags;
    uint16_t Status2Flags;
    uint16_t Fault1Flags;
    uint16_t Fault2Flags;
    uint16_t ActiveFaultID;
    uint16_t ActiveFaultCode;
    uint16_t ResetCount;
    uint16_t EventCount;
    uint16_t FaultCount;
    uint16_t ModeID;
    uint16_t ModelEntryIndex;
    uint16_t PresetGroupID;
    uint16_t PresetProcessID;
    uint16_t PresetSequenceID;
    uint16_t ProgramGroupID;
    uint16_t MemoryVirtualSlot;
    uint16_t ActiveMemorySlot;
    uint16_t MemoryProgramSlot;
    uint16_t ActiveProgramSlot;
    uint16_t ActiveProgramPage;
    uint16_t ValidMemorySlots;
    uint16_t ValidProgramSlots;
    uint16_t StandardProgramSlots;
    uint16_t ProgramPageMode;

    void Assign(const DAS_DATA_STATUS_T& status);
};

struct ProcessInformation {
    uint16_t mProcessID;
    uint16_t mGroupID;
    bool mSynergic;
};

class KelvaneDasData {
  public:
    enum ProcessListEnum : uint8_t {
        eProcessMIG = 0,
        eProcessSynergicMIG = 1,
        eProcessMigAlt = 2,
        eProcessPulseAlt2 = 3,
        eProcessPulseAlt3 = 4,
        eProcessCount = 5,
    };
    // Values are explicit and eSignals sizes mSignalFlagArray, so a new signal needs eSignals
    // raised by hand, or its bit lies outside the set.
    enum SignalEnum : uint8_t {
        eSignalUpdateWeldTracking = 0,
        eSignals = 1,
    };

    explicit KelvaneDasData(uint8_t networkLink) : mNetworkLink(networkLink) {}
    virtual ~KelvaneDasData() = default;

    // The member starts out equal to the constant, so a constructed record passes until something
    // overwrites it; whether configuration and status are held is told separately by
    // mConfigurationIsValid and mStatusIsValid.
    bool IsValid() const { return mDataValidCanary == kDasDataValidCanary; }

    KelvaneApi::KelvaneMachineCommon::LogLevelEnum mLogLevel = KelvaneApi::KelvaneMachineCommon::eLogLevelNone;
    uint32_t mDataValidCanary = kDasDataValidCanary;
    uint32_t mConnectionCount = 0;
    uint64_t mZeroTime1us = 0;
    uint64_t mTrackNextStart1us = 0;
    bool mConfigurationIsValid = false;
    bool mStatusIsValid = false;
    bool mOffsetByResetTime = false;
    bool mTrackWeldIsActive = false;
    bool mSlotActionIsActive = false;
    uint32_t mRefreshVirnCount = 0;
    uint32_t mStatusDelta1ms = 0;
    // In microseconds, so 100000 is 100 ms, while mStatusDelta1ms counts milliseconds; convert
    // before comparing the two.
    uint32_t mStatusInterval1us = 100000;
    uint32_t mStatusRestartCount = 0;
    uint16_t mStatusRolloverCounter = 0;
    uint16_t mProductModelIndex = 0;
    uint8_t mNetworkLink;
    // Zeroed at the start: LifeList 0 is then not below ListCount 0, so a life lookup returns 0
    // instead of using a list index that has not been filled in.
    KelvaneDasNodeConfiguration mConfiguration{};
    KelvaneDasNodeStatus mStatus{};
    std::bitset<eSignals> mSignalFlagArray;
};

}  // namespace KelvaneDasApi
