#pragma once
// The bytes of the file-access command (command 38): the command payload the node sends and the
// answer it reads. Pure functions over caller buffers; little-endian fields.
//
// Command: the 12-byte request {ActionID, DataSize, FileHandle, FileOffset} then the data (the
// path of an OPEN, the bytes of a WRITE, nothing otherwise; at most 512).
// Answer of 12 bytes or more: {ActionID, 2 reserved, FileOffset (the handle for an OPEN),
// FileSize} then up to 512 data bytes. Fewer than 12 bytes: {ActionID, ErrorCode, reserved}.

#include <cstdint>

#include "MainFile/MainFileTypes.h"

typedef struct {
    bool Error;         // the short error form
    uint8_t ErrorCode;  // of the error form
    uint16_t ActionID;
    uint32_t Position;  // FileOffset field: the new handle of an OPEN, else the position after it
    uint32_t FileSize;
    uint16_t DataSize;
    const uint8_t* Data;  // into the parsed payload; null without data
} MAIN_FILE_ANSWER_T;

// Writes the command payload into `out` (room for 524 bytes); returns its size, 0 when the data
// are longer than a block.
uint16_t PutMainFileCommand(uint8_t* out, const AD_SYS_FILE_REQUEST_T* request, const uint8_t* data,
                            uint16_t dataSize);
// False for fewer than 4 bytes. Data beyond 512 bytes are not taken.
bool ParseMainFileAnswer(const uint8_t* payload, uint16_t size, MAIN_FILE_ANSWER_T* answer);
