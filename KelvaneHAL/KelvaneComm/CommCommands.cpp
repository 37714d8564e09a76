/*
 * Converts command structs to payload bytes and back, and gives commands a printable name. Numbers
 * wider than a byte go low byte first and are built with shifts, so the layout depends neither on
 * the processor's byte order nor on struct padding. The timestamp and the heartbeat have both a
 * writer and a reader here, and their offsets must be changed together.
 */
#include "CommCommands.h"

namespace {

// 1000 is 0x03E8 and is stored as E8 03; getU16 joins the two bytes back into 1000.
void putU16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value & 0xFF);
    out[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t getU16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | (in[1] << 8)); }

}  // namespace

std::array<uint8_t, kTimestampSize> toBytes(const timestampStruct& value) {
    std::array<uint8_t, kTimestampSize> out{};
    out[0] = value.year;
    out[1] = value.month;
    out[2] = value.day;
    out[3] = value.hour;
    out[4] = value.minute;
    out[5] = value.second;
    putU16(&out[6], value.millisecond);
    return out;
}

std::array<uint8_t, kAdminAccessSize> toBytes(const AdminAccessStruct& value) {
    std::array<uint8_t, kAdminAccessSize> out{};
    // The timestamp fills bytes 0 to 7, and the two enable values follow at fixed offsets. A
    // longer timestamp would be overwritten from byte 8 on.
    const auto stamp = toBytes(value.ExpirationTimeStamp);
    for (size_t i = 0; i < stamp.size(); ++i) {
        out[i] = stamp[i];
    }
    out[8] = value.consoleEnable;
    out[9] = value.shellEnable;
    return out;
}

std::array<uint8_t, kQuorvantineSettingsSize> toBytes(const QuorvantineSettingsStruct& value) {
    // The order of this list is the byte order of the payload. Swapping two entries would still
    // compile, yet give both bytes a different meaning.
    return {value.is10KHzRawData,          value.currentSensorTypeEnum,    value.useWireFeedSensor,
            value.useGasSensor,            value.gasTypeEnum,              value.preWeldDataTenthSeconds,
            value.postWeldDataTenthSeconds, value.weldEndRequirementMSecs, value.weldStartCurrentThresholdAmps};
}

std::array<uint8_t, kHeartbeatSize> toBytes(const CommandPayload_Heartbeat& value) {
    std::array<uint8_t, kHeartbeatSize> out{};
    putU16(&out[0], value.HB_HAL_Version);
    putU16(&out[2], value.HB_CommType);
    putU16(&out[4], value.HB_Other);
    return out;
}

// A size of 70000 is 0x00011170, so the four bytes after the destination are 70 11 01 00.
std::array<uint8_t, kFileTransferStartSize> fileTransferStartPayload(FileDest_t destination, uint32_t fileSize) {
    return {static_cast<uint8_t>(destination), static_cast<uint8_t>(fileSize & 0xFF),
            static_cast<uint8_t>((fileSize >> 8) & 0xFF), static_cast<uint8_t>((fileSize >> 16) & 0xFF),
            static_cast<uint8_t>((fileSize >> 24) & 0xFF)};
}

timestampStruct timestampFromBytes(const uint8_t* data, size_t length) {
    // Starts as zeros so that short input is allowed: missing bytes read as 0 and extra ones are
    // ignored. With 6 bytes the milliseconds are 0; with 7, only their low byte is taken.
    uint8_t bytes[kTimestampSize] = {};
    for (size_t i = 0; i < length && i < kTimestampSize; ++i) {
        bytes[i] = data[i];
    }
    timestampStruct value;
    value.year = bytes[0];
    value.month = bytes[1];
    value.day = bytes[2];
    value.hour = bytes[3];
    value.minute = bytes[4];
    value.second = bytes[5];
    value.millisecond = getU16(&bytes[6]);
    return value;
}

// Takes no length and reads bytes 0 to 5, so the caller must have checked that at least 6 are
// there.
CommandPayload_Heartbeat heartbeatFromBytes(const uint8_t* data) {
    CommandPayload_Heartbeat value;
    value.HB_HAL_Version = getU16(&data[0]);
    value.HB_CommType = getU16(&data[2]);
    value.HB_Other = getU16(&data[4]);
    return value;
}

// Returns string literals, which the caller must not free; a value not listed falls to the
// default, so the result is never null. Some texts differ from their enumerator: OpIDUp gives
// OperatorUp and BoardRevision gives GetBoardRevision, which matters when searching the code for a
// printed name.
const char* commandName(uint32_t command) {
    switch (command) {
        case CommCommands_Nack: return "Nack";
        case CommCommands_Ack: return "Ack";
        case CommCommands_FileTransferStart: return "FileTransferStart";
        case CommCommands_FileTransferPacket: return "FileTransferPacket";
        case CommCommands_FileTransferEnd: return "FileTransferEnd";
        case CommCommands_FileTransferApply: return "FileTransferApply";
        case CommCommands_GetBootloaderVersion: return "GetBootloaderVersion";
        case CommCommands_GetCarrierVersion: return "GetCarrierVersion";
        case CommCommands_DataTransmitEnable: return "DataTransmitEnable";
        case CommCommands_GetVBat: return "GetVBat";
        case CommCommands_SetRTC: return "SetRTC";
        case CommCommands_GetRTC: return "GetRTC";
        case CommCommands_OpIDUp: return "OperatorUp";
        case CommCommands_OpIDDown: return "OperatorDown";
        case CommCommands_EnetUp: return "EnetUp";
        case CommCommands_EnetDown: return "EnetDown";
        case CommCommands_WiFiUp: return "WiFiUp";
        case CommCommands_WiFiDown: return "WiFiDown";
        case CommCommands_InternetQuery: return "InternetQuery";
        case CommCommands_InternetUp: return "InternetUp";
        case CommCommands_InternetDown: return "InternetDown";
        case CommCommands_USBActivity: return "USBActivity";
        case CommCommands_AdminAccess: return "AdminAccess";
        case CommCommands_SBC_Reset: return "SBC_Reset";
        case CommCommands_CurrentSensorSelection: return "CurrentSensorSelection";
        case CommCommands_CommsTest: return "CommsTest";
        case CommCommands_UpdatePhase: return "UpdatePhase";
        case CommCommands_BoardRevision: return "GetBoardRevision";
        default: return "";
    }
}
