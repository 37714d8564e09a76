#pragma once
// What goes to the cloud service and the traffic of the store-and-forward data repository.
//
// Each type is declared by its member list alone (see EventTypeMacros.h): the names are the JSON
// keys, spelled as the peers spell them, in the order they are sent.

#include "EventTypes/EventTypeMacros.h"

// DeviceSettings: a description of the device, its power source and feeder for the cloud, stamped with
// the time it was made.
#define KELVANE_MEMBERS_DeviceSettings(MEMBER)    \
    MEMBER(Time, timestamp)                       \
    MEMBER(Text, operatorIDVersion)               \
    MEMBER(Text, operatorID)                      \
    MEMBER(Int, currentSensorConfig)              \
    MEMBER(Real, batteryVoltage)                  \
    MEMBER(Real, lifetimeArc)                     \
    MEMBER(Text, powerSourceDescription)          \
    MEMBER(Text, powerSourceStockNumber)          \
    MEMBER(Text, powerSourceReportedSerialNumber) \
    MEMBER(Text, powerSourceFirmwareRev)          \
    MEMBER(Text, feederDescription)               \
    MEMBER(Text, feederSerialNumber)              \
    MEMBER(Text, feederFirmwareRev)               \
    MEMBER(UInt, messageSerial)                   \
    MEMBER(UInt, arcStartThreshold)

// DeviceCapabilities: what the device can report to the cloud.
#define KELVANE_MEMBERS_DeviceCapabilities(MEMBER) \
    MEMBER(Flag, allowsFeederAttachment)           \
    MEMBER(Flag, realTimeStatusDrivenByEvents)     \
    MEMBER(Flag, reportsBatteryVoltage)            \
    MEMBER(Flag, reportsVolts)                     \
    MEMBER(Flag, reportsAmps)                      \
    MEMBER(Flag, reportsWireFeedSpeed)             \
    MEMBER(Flag, reportsProgramNumber)             \
    MEMBER(Flag, reportsProcess)                   \
    MEMBER(Flag, reportsPowerSupplySerialNumber)   \
    MEMBER(Flag, reportsGasType)                   \
    MEMBER(Flag, reportsWireAlloy)                 \
    MEMBER(Flag, reportsWireDiameter)              \
    MEMBER(Flag, reportsLifetimeArcHours)          \
    MEMBER(Flag, reportsWeldEvents)                \
    MEMBER(Flag, reportsPower)                     \
    MEMBER(Flag, reportsGasFlowRate)

// NetworkInfo: the state of the module's network connections at a moment.
#define KELVANE_MEMBERS_NetworkInfo(MEMBER) \
    MEMBER(Time, timestamp)                 \
    MEMBER(Int, signalStrength)             \
    MEMBER(Flag, wiFiIsConnected)           \
    MEMBER(Flag, ethernetIsConnected)

// ErrorLogType: one error or event record for the cloud.
#define KELVANE_MEMBERS_ErrorLogType(MEMBER) \
    MEMBER(Text, code)                       \
    MEMBER(Text, message)                    \
    MEMBER(Time, timestamp)                  \
    MEMBER(UInt, messageSerial)

// KelvaneVIRNAuthenticationStatus: the device's registration with the cloud service.
#define KELVANE_MEMBERS_KelvaneVIRNAuthenticationStatus(MEMBER) \
    MEMBER(Text, SerialNumber)                                  \
    MEMBER(Text, Password)                                      \
    MEMBER(Text, RegistrationCode)                              \
    MEMBER(Flag, Registered)

// KelvaneLedStatus: operator and internet states that KelvaneVIRN announces for the status LEDs.
#define KELVANE_MEMBERS_KelvaneLedStatus(MEMBER) \
    MEMBER(Flag, operatorIsUp)                   \
    MEMBER(Flag, internetIsUp)                   \
    MEMBER(Flag, internetQueried)

// IncomingCommands: commands that KelvaneVIRN received from the cloud service, for KelvaneHAL.
#define KELVANE_MEMBERS_IncomingCommands(MEMBER) \
    MEMBER(Text, firmwareFilePath)               \
    MEMBER(Int, currentSensorType)               \
    MEMBER(Flag, currentSensorTypeReceived)      \
    MEMBER(Real, arcStartThreshold)              \
    MEMBER(Flag, logFilesAreRequested)           \
    MEMBER(Text, operatorName)

// FileInfoType: a file that a local service hands to KelvaneVIRN for the cloud.
#define KELVANE_MEMBERS_FileInfoType(MEMBER) \
    MEMBER(Int, typeEnum)                    \
    MEMBER(Text, fileName)                   \
    MEMBER(Text, filePath)

// KelvaneDataConfirmation: KelvaneVIRN's confirmation that it has dealt with a message replayed by the
// data repository.
#define KELVANE_MEMBERS_KelvaneDataConfirmation(MEMBER) \
    MEMBER(Text, id)                                    \
    MEMBER(Text, channel)                               \
    MEMBER(Flag, confirmed)

// KelvaneDataFullStatus: the data repository is nearly full.
#define KELVANE_MEMBERS_KelvaneDataFullStatus(MEMBER) MEMBER(Flag, isFull)

// KelvaneError: an error of the data repository.
#define KELVANE_MEMBERS_KelvaneError(MEMBER) MEMBER(Text, Message)

// DataStatus: how much the data repository still holds.
#define KELVANE_MEMBERS_DataStatus(MEMBER) MEMBER(Int, ttl)

// DeleteDataRepo: asks the data repository to discard its store.
#define KELVANE_MEMBERS_DeleteDataRepo(MEMBER) MEMBER(Flag, DeleteConfirm)

// SinkStatus: whether a consumer of replayed data can take messages now.
#define KELVANE_MEMBERS_SinkStatus(MEMBER) \
    MEMBER(Text, sinkName)                 \
    MEMBER(Flag, connected)

// MessageSerialType: a message serial number.
#define KELVANE_MEMBERS_MessageSerialType(MEMBER) MEMBER(UInt, messageSerial)

#define KELVANE_CLOUD_TYPES(X)         \
    X(DeviceSettings)                  \
    X(DeviceCapabilities)              \
    X(NetworkInfo)                     \
    X(ErrorLogType)                    \
    X(KelvaneVIRNAuthenticationStatus) \
    X(KelvaneLedStatus)                \
    X(IncomingCommands)                \
    X(FileInfoType)                    \
    X(KelvaneDataConfirmation)         \
    X(KelvaneDataFullStatus)           \
    X(KelvaneError)                    \
    X(DataStatus)                      \
    X(DeleteDataRepo)                  \
    X(SinkStatus)                      \
    X(MessageSerialType)

namespace Kelvane {

KELVANE_CLOUD_TYPES(KELVANE_DECLARE_EVENT_TYPE)

}  // namespace Kelvane
