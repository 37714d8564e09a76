#pragma once
// Program life (start, go, check-in, power-down, requests), device identity, carrier board, clocks,
// LEDs, display lines, USB stick and logging switches.
//
// Each type is declared by its member list alone (see EventTypeMacros.h): the names are the JSON
// keys, spelled as the peers spell them, in the order they are sent.

#include "EventTypes/EventTypeMacros.h"

// RequestType: the empty payload of every request on a "req_" channel and of "device_identity_request";
// the responder answers on the channel without the prefix.
#define KELVANE_MEMBERS_RequestType(MEMBER)

// ProcessReady: a program announces that it has started and subscribed its channels.
#define KELVANE_MEMBERS_ProcessReady(MEMBER) MEMBER(Int, index) /* the publisher's process bit */

// ProcessGo: the start permission that KelvaneQuorvantine waits for before it opens its PC listener.
#define KELVANE_MEMBERS_ProcessGo(MEMBER) MEMBER(Flag, isGoing)

// SystemHealth: the periodic check-in of a program to the system monitor.
#define KELVANE_MEMBERS_SystemHealth(MEMBER) \
    MEMBER(Int, code)                        \
    MEMBER(Text, processName)

// PowerDownStatus: tells every program that the module is about to lose power or restart.
#define KELVANE_MEMBERS_PowerDownStatus(MEMBER) \
    MEMBER(Flag, isPoweringDown)                \
    MEMBER(Text, nameOfCaller)                  \
    MEMBER(Text, reasonForPowerdown)

// HALInfo: identity of the device as KelvaneHAL knows it.
#define KELVANE_MEMBERS_HALInfo(MEMBER) \
    MEMBER(Text, serialNumber)          \
    MEMBER(Text, machineType)           \
    MEMBER(Int, hardwareRevisionNumber) \
    MEMBER(Int, firmwareImageType)      \
    MEMBER(Int, revisionNumber)

// HALStatus: readiness of KelvaneHAL.
#define KELVANE_MEMBERS_HALStatus(MEMBER) MEMBER(Flag, ready)

// CarrierInfo: firmware versions of the carrier board.
#define KELVANE_MEMBERS_CarrierInfo(MEMBER) \
    MEMBER(Text, appVersion)                \
    MEMBER(Text, bootloaderVersion)         \
    MEMBER(UInt, HALVersion)

// CarrierFileInfo: a firmware file to be sent to the carrier board.
#define KELVANE_MEMBERS_CarrierFileInfo(MEMBER) \
    MEMBER(Text, fileFullPath)                  \
    MEMBER(Text, fileName)                      \
    MEMBER(Int, fileSize)

// FirmwareUpdateStart: a firmware update of a part of the system begins.
#define KELVANE_MEMBERS_FirmwareUpdateStart(MEMBER) MEMBER(Text, partGettingUpdated)

// FirmwareUpdateEnd: a firmware update of a part of the system has ended.
#define KELVANE_MEMBERS_FirmwareUpdateEnd(MEMBER) \
    MEMBER(Text, partThatWasUpdated)              \
    MEMBER(Flag, wasUpdateSuccessful)

// TimeSyncType: a time for the clocks of the module and the carrier board.
#define KELVANE_MEMBERS_TimeSyncType(MEMBER) \
    MEMBER(Time, serverTimestamp)            \
    MEMBER(Flag, receivedTimeFromCloud)

// AdminAccessSettings: administrator access to the module's shell and console until a given date.
#define KELVANE_MEMBERS_AdminAccessSettings(MEMBER) \
    MEMBER(Text, expiryDate)                        \
    MEMBER(Flag, enableShell)                       \
    MEMBER(Flag, enableConsole)

// LedSettings: the state of each status LED of the module.
#define KELVANE_MEMBERS_LedSettings(MEMBER) \
    MEMBER(UInt, cloudGreenLed)             \
    MEMBER(UInt, cloudYellowLed)            \
    MEMBER(UInt, wifiGreenLed)              \
    MEMBER(UInt, wifiYellowLed)             \
    MEMBER(UInt, ethernetGreenLed)          \
    MEMBER(UInt, ethernetYellowLed)         \
    MEMBER(UInt, usbGreenLed)               \
    MEMBER(UInt, opIDGreenLed)              \
    MEMBER(UInt, opIDYellowLed)

// SystemLedStatus: connection states from which KelvaneHAL drives the status LEDs itself.
#define KELVANE_MEMBERS_SystemLedStatus(MEMBER) \
    MEMBER(Flag, ethernetIsUp)                  \
    MEMBER(Flag, wifiIsUp)                      \
    MEMBER(Flag, operatorIsUp)                  \
    MEMBER(Flag, internetIsUp)                  \
    MEMBER(Flag, internetQueried)               \
    MEMBER(Flag, isAccessingUSB)                \
    MEMBER(Flag, doNotSendToCarrier)

// DeviceIdentity: identity of the power source and the wire feeder as KelvaneModule reads them from the
// machine.
#define KELVANE_MEMBERS_DeviceIdentity(MEMBER)              \
    MEMBER(UInt, powerSourceType) /* a PowerSupplyType_e */ \
    MEMBER(Text, powerSourceStockNumber)                    \
    MEMBER(Text, powerSourceReportedSerialNumber)           \
    MEMBER(Text, powerSourceFirmwareRev)                    \
    MEMBER(Text, programSetPartNumber)                      \
    MEMBER(Text, standardLibraryPartNUmber)                 \
    MEMBER(Text, custommLibraryPartNumber)                  \
    MEMBER(UInt, feederType) /* a FeederType_e */           \
    MEMBER(Text, feederSerialNumber)                        \
    MEMBER(Text, feederFirmwareRev)                         \
    MEMBER(UInt, feederIsDual)

// UIMenuStatus: one status line for the machine display.
#define KELVANE_MEMBERS_UIMenuStatus(MEMBER)             \
    MEMBER(Int, statusType) /* a UIMenuStatusString_e */ \
    MEMBER(Text, statusInfo)

// USBDetection: a USB stick was inserted into or removed from the module.
#define KELVANE_MEMBERS_USBDetection(MEMBER) \
    MEMBER(Flag, USBPresent)                 \
    MEMBER(Text, USB_path)

// ModuleLogEnables: switches of KelvaneModule's optional logging.
#define KELVANE_MEMBERS_ModuleLogEnables(MEMBER) \
    MEMBER(Flag, ModuleLogToConsoleEnable)       \
    MEMBER(Flag, ModuleLogStaticChangesEnable)   \
    MEMBER(Flag, ModuleLogStateChangesEnable)    \
    MEMBER(Flag, ModuleLogErrorChangesEnable)    \
    MEMBER(Flag, ModuleLogLifeChangesEnable)     \
    MEMBER(Flag, ModuleLogWeldDataEnable)        \
    MEMBER(Flag, ModuleLogWeldMetaDataEnable)    \
    MEMBER(Flag, ModuleLogStaticSettingsEnable)  \
    MEMBER(Flag, ModuleLogWeldMetaDataSettingsEnable)

// ConfigRequest: asks for a configuration value by key.
#define KELVANE_MEMBERS_ConfigRequest(MEMBER) MEMBER(Text, Key)

// ConfigReply: a configuration value by key.
#define KELVANE_MEMBERS_ConfigReply(MEMBER) \
    MEMBER(Text, Key)                       \
    MEMBER(Text, Value)

#define KELVANE_SYSTEM_TYPES(X) \
    X(RequestType)              \
    X(ProcessReady)             \
    X(ProcessGo)                \
    X(SystemHealth)             \
    X(PowerDownStatus)          \
    X(HALInfo)                  \
    X(HALStatus)                \
    X(CarrierInfo)              \
    X(CarrierFileInfo)          \
    X(FirmwareUpdateStart)      \
    X(FirmwareUpdateEnd)        \
    X(TimeSyncType)             \
    X(AdminAccessSettings)      \
    X(LedSettings)              \
    X(SystemLedStatus)          \
    X(DeviceIdentity)           \
    X(UIMenuStatus)             \
    X(USBDetection)             \
    X(ModuleLogEnables)         \
    X(ConfigRequest)            \
    X(ConfigReply)

namespace Kelvane {

KELVANE_SYSTEM_TYPES(KELVANE_DECLARE_EVENT_TYPE)

}  // namespace Kelvane
