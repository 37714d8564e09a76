#pragma once
// Memory slots, global settings, weld library and control flags of the power source, between
// KelvaneQuorvantine and KelvaneModule.
//
// Each type is declared by its member list alone (see EventTypeMacros.h): the names are the JSON
// keys, spelled as the peers spell them, in the order they are sent.

#include "EventTypes/EventTypeMacros.h"

// GetMemorySlotSettingsRequest: asks KelvaneModule to read memory slots from the power source.
#define KELVANE_MEMBERS_GetMemorySlotSettingsRequest(MEMBER) MEMBER(Flag, All)

// MemorySlotSettingsReport: one memory slot (a stored weld program) as read from the power source; one
// message per slot.
#define KELVANE_MEMBERS_MemorySlotSettingsReport(MEMBER) \
    MEMBER(Flag, IsActive)                               \
    MEMBER(UInt, SlotId)                                 \
    MEMBER(UInt, ControlByte)                            \
    MEMBER(UInt, A)                                      \
    MEMBER(UInt, B)                                      \
    MEMBER(UInt, C)                                      \
    MEMBER(UInt, D)                                      \
    MEMBER(UInt, E)                                      \
    MEMBER(UInt, F)                                      \
    MEMBER(UInt, G)                                      \
    MEMBER(UInt, H)                                      \
    MEMBER(UInt, I)                                      \
    MEMBER(UInt, J)                                      \
    MEMBER(UInt, K)                                      \
    MEMBER(UInt, L)                                      \
    MEMBER(UInt, M)                                      \
    MEMBER(UInt, N)                                      \
    MEMBER(UInt, O)                                      \
    MEMBER(UInt, P)                                      \
    MEMBER(UInt, Q)                                      \
    MEMBER(UInt, R)                                      \
    MEMBER(UInt, S)                                      \
    MEMBER(UInt, T)                                      \
    MEMBER(UInt, U)                                      \
    MEMBER(UInt, V)                                      \
    MEMBER(UInt, W)                                      \
    MEMBER(UInt, X)                                      \
    MEMBER(UInt, Y)                                      \
    MEMBER(UInt, Z)                                      \
    MEMBER(UInt, AA)                                     \
    MEMBER(UInt, AB)                                     \
    MEMBER(UInt, AC)                                     \
    MEMBER(UInt, AD)                                     \
    MEMBER(UInt, AE)                                     \
    MEMBER(UInt, AF)                                     \
    MEMBER(UInt, AG)                                     \
    MEMBER(UInt, AH)                                     \
    MEMBER(UInt, AI)                                     \
    MEMBER(UInt, AJ)                                     \
    MEMBER(UInt, AK)                                     \
    MEMBER(UInt, AL)                                     \
    MEMBER(UInt, AM)                                     \
    MEMBER(UInt, AN)                                     \
    MEMBER(Text, PartText)

// FleetManagementDownloadSummary: announces a download of whole memory slots from the PC application to
// the power source.
#define KELVANE_MEMBERS_FleetManagementDownloadSummary(MEMBER) MEMBER(UInt, NumberOfIncomingSlots)

// FleetManagementDownloadRequest: one complete memory slot to be written into the power source, as part
// of the download announced by FleetManagementDownloadSummary.
#define KELVANE_MEMBERS_FleetManagementDownloadRequest(MEMBER) \
    MEMBER(UInt, Id)                                           \
    MEMBER(UInt, ControlByte)                                  \
    MEMBER(UInt, presetArcControl)                             \
    MEMBER(UInt, limitArcControlHigh)                          \
    MEMBER(UInt, limitArcControlLow)                           \
    MEMBER(UInt, presetArcLength)                              \
    MEMBER(UInt, limitArcLengthHigh)                           \
    MEMBER(UInt, limitArcLengthLow)                            \
    MEMBER(UInt, presetCurrent)                                \
    MEMBER(UInt, limitCurrentHigh)                             \
    MEMBER(UInt, limitCurrentLow)                              \
    MEMBER(UInt, presetWireFeedSpeed)                          \
    MEMBER(UInt, limitWfsHigh)                                 \
    MEMBER(UInt, limitWfsLow)                                  \
    MEMBER(UInt, presetVoltage)                                \
    MEMBER(UInt, limitVoltHigh)                                \
    MEMBER(UInt, limitVoltLow)                                 \
    MEMBER(UInt, presetSequenceType)                           \
    MEMBER(UInt, triggerSelect)                                \
    MEMBER(UInt, triggerSelectMemory)                          \
    MEMBER(UInt, triggerTackTime)                              \
    MEMBER(UInt, presetWireCleanTime)                          \
    MEMBER(UInt, presetPreflow)                                \
    MEMBER(UInt, presetPreflowTime)                            \
    MEMBER(UInt, presetAutoJogDistance)                        \
    MEMBER(UInt, presetAutoPurgeTime)                          \
    MEMBER(UInt, presetRunInMode)                              \
    MEMBER(UInt, presetRunInSpeed)                             \
    MEMBER(UInt, presetStartMode)                              \
    MEMBER(UInt, presetHalvekTime)                             \
    MEMBER(UInt, startArcLength)                               \
    MEMBER(UInt, startDwellTime)                               \
    MEMBER(UInt, startRampTime)                                \
    MEMBER(UInt, startSpeed)                                   \
    MEMBER(UInt, startTackTime)                                \
    MEMBER(UInt, startVoltage)                                 \
    MEMBER(UInt, presetCraterMode)                             \
    MEMBER(UInt, craterArcLength)                              \
    MEMBER(UInt, craterDwellTime)                              \
    MEMBER(UInt, craterRampTime)                               \
    MEMBER(UInt, craterSpeed)                                  \
    MEMBER(UInt, craterTackTime)                               \
    MEMBER(UInt, craterVoltage)                                \
    MEMBER(UInt, presetBurnbackTime)                           \
    MEMBER(UInt, presetPostflow)                               \
    MEMBER(UInt, presetPostflowTime)                           \
    MEMBER(UInt, retractDistance)                              \
    MEMBER(UInt, retractEnable)                                \
    MEMBER(UInt, weldTackTime)                                 \
    MEMBER(UInt, presetProfileMode)                            \
    MEMBER(UInt, profileArcLength)                             \
    MEMBER(UInt, profileFrequence)                             \
    MEMBER(UInt, profileSpeed)                                 \
    MEMBER(UInt, profileSpeedDelta)                            \
    MEMBER(UInt, profileVoltage)                               \
    MEMBER(UInt, enablePresetLimits)                           \
    MEMBER(UInt, programPartNumber)                            \
    MEMBER(UInt, presetSynergic)

// WeldControlDownloadRequest: changes the four weld control values of one memory slot; each value is
// applied only when its flag is set.
#define KELVANE_MEMBERS_WeldControlDownloadRequest(MEMBER) \
    MEMBER(UInt, Id)                                       \
    MEMBER(UInt, Voltage)                                  \
    MEMBER(Flag, ShouldSetVoltage)                         \
    MEMBER(UInt, ArcLength)                                \
    MEMBER(Flag, ShouldSetArcLength)                       \
    MEMBER(UInt, WireFeedSpeed)                            \
    MEMBER(Flag, ShouldSetWireFeedSpeed)                   \
    MEMBER(UInt, ArcControl)                               \
    MEMBER(Flag, ShouldSetArcControl)

// WeldControlDownloadReport: the weld control values of a slot after a WeldControlDownloadRequest was
// carried out.
#define KELVANE_MEMBERS_WeldControlDownloadReport(MEMBER) \
    MEMBER(UInt, Id)                                      \
    MEMBER(UInt, Voltage)                                 \
    MEMBER(UInt, ArcLength)                               \
    MEMBER(UInt, WireFeedSpeed)                           \
    MEMBER(UInt, ArcControl)

// GlobalMemorySlotDownload: the power source's settings that do not belong to one slot; the same type
// carries the request to set them and the reply with the values in force.
#define KELVANE_MEMBERS_GlobalMemorySlotDownload(MEMBER) \
    MEMBER(UInt, PresetJogSpeed)                         \
    MEMBER(UInt, AutoJogDistance)                        \
    MEMBER(UInt, AutoPurgeTime)                          \
    MEMBER(Int, LockCode)                                \
    MEMBER(UInt, Locked)                                 \
    MEMBER(UInt, MetricUnits)                            \
    MEMBER(UInt, LanguageIndex)

// WeldProcessLibraryRequest: asks KelvaneModule to write the power source's weld process library into a
// JSON file.
#define KELVANE_MEMBERS_WeldProcessLibraryRequest(MEMBER) \
    MEMBER(Text, JsonFilePath)                            \
    MEMBER(Text, LibraryJsonKey)

// WeldProcessLibraryReport: answers a WeldProcessLibraryRequest.
#define KELVANE_MEMBERS_WeldProcessLibraryReport(MEMBER) MEMBER(Flag, IsJsonReportReady)

// SystemLockMemoryState: the lock that stops the operator from selecting memory slots on the wire
// feeder's display.
#define KELVANE_MEMBERS_SystemLockMemoryState(MEMBER) MEMBER(Flag, Lock)

// ShimErrorMessage: an error of KelvaneModule's machine shim, published when a request cannot be
// carried out or the machine connection changes.
#define KELVANE_MEMBERS_ShimErrorMessage(MEMBER) \
    MEMBER(UInt, ErrorCode)                      \
    MEMBER(Text, ErrorString)

// TorchDisable: disables or enables the left and right torch; the same type carries the request and the
// state in force.
#define KELVANE_MEMBERS_TorchDisable(MEMBER) \
    MEMBER(Flag, DisableLeft)                \
    MEMBER(Flag, DisableRight)

// LtdTorchConfiguration: which torches may use the torch buttons; request and reply share the type.
#define KELVANE_MEMBERS_LtdTorchConfiguration(MEMBER) \
    MEMBER(Flag, EnabledLeft)                         \
    MEMBER(Flag, EnabledRight)

// LtdTorchButtonRequest: a torch button sequence that KelvaneModule recognised on the machine.
#define KELVANE_MEMBERS_LtdTorchButtonRequest(MEMBER) MEMBER(UInt, EventEnum)

// CanKelvaneUpdateCode: the answer to the request to put the power source into service mode before a
// firmware update.
#define KELVANE_MEMBERS_CanKelvaneUpdateCode(MEMBER) MEMBER(UInt, Code)

// PowerSourceConnection: whether KelvaneModule is connected to the power source.
#define KELVANE_MEMBERS_PowerSourceConnection(MEMBER) MEMBER(Flag, isConnected)

#define KELVANE_MEMORY_SLOT_TYPES(X)  \
    X(GetMemorySlotSettingsRequest)   \
    X(MemorySlotSettingsReport)       \
    X(FleetManagementDownloadSummary) \
    X(FleetManagementDownloadRequest) \
    X(WeldControlDownloadRequest)     \
    X(WeldControlDownloadReport)      \
    X(GlobalMemorySlotDownload)       \
    X(WeldProcessLibraryRequest)      \
    X(WeldProcessLibraryReport)       \
    X(SystemLockMemoryState)          \
    X(ShimErrorMessage)               \
    X(TorchDisable)                   \
    X(LtdTorchConfiguration)          \
    X(LtdTorchButtonRequest)          \
    X(CanKelvaneUpdateCode)           \
    X(PowerSourceConnection)

namespace Kelvane {

KELVANE_MEMORY_SLOT_TYPES(KELVANE_DECLARE_EVENT_TYPE)

}  // namespace Kelvane
