/*
 * Builds request frames byte by byte in the caller's buffer and picks the data bytes out of the
 * replies. The builders check the buffer first and then share one header writer, so they differ in
 * function code, address range and, for the write, two trailing bytes.
 */
#include "ExternalIO/AdamGateway/ModbusFrames.h"

namespace Modbus {
namespace {

constexpr uint8_t kUnitId = 1;
constexpr uint16_t kFirstCoil = 16;
constexpr uint16_t kCoilCount = 6;
constexpr uint16_t kFirstInput = 0;
constexpr uint16_t kInputCount = 12;

// Modbus sends the high byte first: 16 goes out as 0x00 0x10.
void putU16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

// The MBAP header (transaction 0, protocol 0, the length of what follows it, unit 1), the
// function code, the first address and the quantity.
void putHead(uint8_t* out, size_t frameSize, uint8_t functionCode, uint16_t first, uint16_t quantity) {
    putU16(out, 0);
    putU16(out + 2, 0);
    // Counts the bytes after this field: 12 - 6 = 6 for a read, 14 - 6 = 8 for the write.
    putU16(out + 4, static_cast<uint16_t>(frameSize - 6));
    out[6] = kUnitId;
    out[7] = functionCode;
    putU16(out + 8, first);
    putU16(out + 10, quantity);
}

}  // namespace

size_t BuildReadCoilsRequest(uint8_t* out, size_t size) {
    if (out == nullptr || size < kReadRequestSize) return 0;
    putHead(out, kReadRequestSize, 1, kFirstCoil, kCoilCount);
    return kReadRequestSize;
}

size_t BuildReadInputsRequest(uint8_t* out, size_t size) {
    if (out == nullptr || size < kReadRequestSize) return 0;
    putHead(out, kReadRequestSize, 2, kFirstInput, kInputCount);
    return kReadRequestSize;
}

size_t BuildWriteCoilsRequest(uint8_t* out, size_t size, uint8_t coils) {
    if (out == nullptr || size < kWriteCoilsRequestSize) return 0;
    putHead(out, kWriteCoilsRequestSize, 15, kFirstCoil, kCoilCount);
    out[12] = 1;  // byte count
    // The lowest bit is the first coil, so bits 0..5 drive coils 16..21.
    out[13] = coils;
    return kWriteCoilsRequestSize;
}

ADAMData DecodeReadReplies(const uint8_t (&coilsReply)[kReadCoilsReplySize],
                           const uint8_t (&inputsReply)[kReadInputsReplySize]) {
    ADAMData data;
    data.outputByte.FromUint(coilsReply[kFirstDataByte]);
    // Inputs 0..7 are in the first byte, 8..11 in the low half of the second.
    data.inputWord.From2Uint8s(inputsReply[kFirstDataByte], inputsReply[kFirstDataByte + 1]);
    data.status = ADAMDataStatus::NO_ERROR;
    return data;
}

}  // namespace Modbus
