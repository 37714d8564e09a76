#pragma once
// The three Modbus/TCP requests AdamGateway sends to the ADAM module, and the data bytes it
// takes from the replies. Pure functions: no I/O, no state.
//
// A request goes out as its frame alone (12 bytes to read, 14 to write the coils): a standard
// server reads any bytes after a frame as the next request and answers them too.
// Replies are taken by their length only; nothing in them but the data bytes is examined.

#include <cstddef>
#include <cstdint>

#include "Common/ADAMData/ADAMDataStructure.h"

namespace Modbus {

constexpr size_t kReadRequestSize = 12;
constexpr size_t kWriteCoilsRequestSize = 14;
constexpr size_t kReadCoilsReplySize = 10;
constexpr size_t kReadInputsReplySize = 11;
constexpr size_t kWriteCoilsReplySize = 12;
constexpr size_t kFirstDataByte = 9;

// Each writes its frame at the start of `out` and returns the frame's length, or 0 when `size`
// is too small.
size_t BuildReadCoilsRequest(uint8_t* out, size_t size);                  // FC 1, coils 16..21
size_t BuildReadInputsRequest(uint8_t* out, size_t size);                 // FC 2, inputs 0..11
size_t BuildWriteCoilsRequest(uint8_t* out, size_t size, uint8_t coils);  // FC 15, coils 16..21

// The record the two read replies describe, status NO_ERROR.
ADAMData DecodeReadReplies(const uint8_t (&coilsReply)[kReadCoilsReplySize],
                           const uint8_t (&inputsReply)[kReadInputsReplySize]);

}  // namespace Modbus
