#pragma once
// The carrier link's vocabulary: command numbers, Nack reasons, file destinations, update phases
// and the payload structures, with their wire forms.
//
// Payloads are little-endian and unaligned on the wire. The structures are plain values; they are
// never cast over received bytes: toBytes/fromBytes write and read them field by field, so the
// bytes are the same on every host.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

enum CommCommands_t : uint32_t {
    CommCommands_Nack = 0,
    CommCommands_Ack = 1,
    CommCommands_FileTransferStart = 2,
    CommCommands_FileTransferReady = 3,
    CommCommands_FileTransferPacket = 4,
    CommCommands_FileTransferEnd = 5,
    CommCommands_FileTransferApply = 6,
    CommCommands_GetBootloaderVersion = 7,
    CommCommands_GetCarrierVersion = 8,
    CommCommands_CarrierAlive = 9,
    CommCommands_DataTransmitEnable = 10,
    CommCommands_SampleData = 11,
    CommCommands_PowerFail = 12,
    CommCommands_GetVBat = 13,
    CommCommands_SetRTC = 14,
    CommCommands_GetRTC = 15,
    CommCommands_ICalHi = 16,
    CommCommands_ICalLow = 17,
    CommCommands_VCalHi = 18,
    CommCommands_VCalLow = 19,
    CommCommands_GasCalHi = 20,
    CommCommands_GasCalLow = 21,
    CommCommands_CarrierReset = 22,
    CommCommands_OpIDUp = 23,
    CommCommands_OpIDDown = 24,
    CommCommands_OpIDQuery = 25,
    CommCommands_EnetUp = 26,
    CommCommands_EnetDown = 27,
    CommCommands_EnetQuery = 28,
    CommCommands_WiFiUp = 29,
    CommCommands_WiFiDown = 30,
    CommCommands_WiFiQuery = 31,
    CommCommands_InternetQuery = 32,
    CommCommands_InternetUp = 33,
    CommCommands_InternetDown = 34,
    CommCommands_CarrierErrorMessage = 35,
    CommCommands_USBActivity = 36,
    CommCommands_AdminAccess = 37,
    CommCommands_SBC_Reset = 38,
    CommCommands_CurrentSensorSelection = 39,
    CommCommands_CommsTest = 40,
    CommCommands_Dropbear = 41,
    CommCommands_UpdatePhase = 42,
    CommCommands_SDCardStatus = 43,
    CommCommands_GetFirmwareVersions = 44,
    CommCommands_SetTarrowindLedSettings = 48,
    CommCommands_SetQuorvantineSettings = 49,
    CommCommands_BoardRevision = 50,
};

enum MsgNackReasonCode_t : uint32_t {
    MsgNack_UnknownCommand = 0,
    MsgNack_HeaderCRC = 1,
    MsgNack_PayloadCRC = 2,
    MsgNack_InvalidPayload = 3,
    MsgNack_RxBufferOverflow = 4,
    MsgNack_Timeout = 5,
    MsgNack_FileSizeTooLarge = 6,
    MsgNack_DownloadNotReady = 7,
    MsgNack_FileSizeMissmatch = 8,
    MsgNack_CarrierRcvdAliveMsg = 9,
    MsgNack_FileTypeUnknown = 10,
    MsgNack_ExpectingAckNack = 11,
    MsgNack_InvalidTimestamp = 12,
    MsgNack_CommandFailed = 13,
    MsgNack_CorruptFileTransfer = 14,
    MsgNack_NoMemoryLeftInPool = 15,
    MsgNack_Busy = 16,
};

enum FileDest_t : uint8_t {
    Dest_MainCarrierProgram_Hex = 0,
    Dest_BootloadProgram_Hex = 1,
    Dest_MainCarrierProgram_Bin = 2,
    Dest_BootloadProgram_Bin = 3,
};

enum FirmwareUpdateState_e : uint8_t {
    UpdatePhase_1 = 1,  // a bootloader file is about to be transferred
    UpdatePhase_2 = 2,  // an application file is about to be transferred
    UpdatePhase_3 = 3,  // an application file was transferred and is about to be applied
    UpdatePhase_4 = 4,  // an application file was applied and the carrier is back
    UpdatePhase_End = 5,
    UpdatePhase_Clear = 6,
    UpdatePhase_Fail = 7,
};

// UTC; year counts from 2000.
struct timestampStruct {
    uint8_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint16_t millisecond = 0;
};

struct AdminAccessStruct {
    timestampStruct ExpirationTimeStamp;
    uint8_t consoleEnable = 0;
    uint8_t shellEnable = 0;
};

struct QuorvantineSettingsStruct {
    uint8_t is10KHzRawData = 0;
    uint8_t currentSensorTypeEnum = 0;
    uint8_t useWireFeedSensor = 0;
    uint8_t useGasSensor = 0;
    uint8_t gasTypeEnum = 0;
    uint8_t preWeldDataTenthSeconds = 0;
    uint8_t postWeldDataTenthSeconds = 0;
    uint8_t weldEndRequirementMSecs = 0;
    uint8_t weldStartCurrentThresholdAmps = 0;
};

struct CommandPayload_Heartbeat {
    uint16_t HB_HAL_Version = 0;
    uint16_t HB_CommType = 0;
    uint16_t HB_Other = 0;
};

// The service's own heartbeat values, which the carrier's are compared with.
inline constexpr CommandPayload_Heartbeat HB_Payload{8, 0, 0};

// The wire sizes. The in-memory layouts happen to match on every target we build for, but the
// wire forms below never depend on that.
inline constexpr size_t kTimestampSize = 8;
inline constexpr size_t kAdminAccessSize = 10;
inline constexpr size_t kQuorvantineSettingsSize = 9;
inline constexpr size_t kHeartbeatSize = 6;
inline constexpr size_t kFileTransferStartSize = 5;
static_assert(sizeof(timestampStruct) == kTimestampSize);
static_assert(sizeof(AdminAccessStruct) == kAdminAccessSize);
static_assert(sizeof(QuorvantineSettingsStruct) == kQuorvantineSettingsSize);
static_assert(sizeof(CommandPayload_Heartbeat) == kHeartbeatSize);

std::array<uint8_t, kTimestampSize> toBytes(const timestampStruct& value);
std::array<uint8_t, kAdminAccessSize> toBytes(const AdminAccessStruct& value);
std::array<uint8_t, kQuorvantineSettingsSize> toBytes(const QuorvantineSettingsStruct& value);
std::array<uint8_t, kHeartbeatSize> toBytes(const CommandPayload_Heartbeat& value);
// The payload of FileTransferStart: destination, then the size as a little-endian word.
std::array<uint8_t, kFileTransferStartSize> fileTransferStartPayload(FileDest_t destination, uint32_t fileSize);

// Reads up to 8 bytes; fields past `length` stay 0 (the carrier may send a short clock).
timestampStruct timestampFromBytes(const uint8_t* data, size_t length);
// Exactly kHeartbeatSize bytes.
CommandPayload_Heartbeat heartbeatFromBytes(const uint8_t* data);

// The readable name of a command for console lines; "" for numbers without one.
const char* commandName(uint32_t command);
