/*
 * Converts between the file-access records and their bytes, keeping no state, so the sender and
 * the receiver can call it at any time with their own buffers.
 */
#include "MainFile/MainFileWire.h"

#include <cstring>

#include "Functions/ByteOrder.h"

uint16_t PutMainFileCommand(uint8_t* out, const AD_SYS_FILE_REQUEST_T* request, const uint8_t* data,
                            uint16_t dataSize) {
    if (dataSize > MAIN_FILE_BLOCK_SIZE || (dataSize != 0 && data == nullptr)) {
        return 0;
    }
    PutU16Le(out, request->ActionID);
    PutU16Le(out + 2, request->DataSize);
    PutU32Le(out + 4, request->FileHandle);
    PutU32Le(out + 8, request->FileOffset);
    if (dataSize != 0) {
        std::memcpy(out + AD_SYS_FILE_REQUEST_SIZE, data, dataSize);
    }
    // A READ is 12 bytes; an OPEN with a 20-byte path is 32.
    return static_cast<uint16_t>(AD_SYS_FILE_REQUEST_SIZE + dataSize);
}

bool ParseMainFileAnswer(const uint8_t* payload, uint16_t size, MAIN_FILE_ANSWER_T* answer) {
    if (payload == nullptr || answer == nullptr || size < 4) {
        return false;
    }
    *answer = MAIN_FILE_ANSWER_T{};
    answer->ActionID = GetU16Le(payload);
    // Length alone tells the error form from a full answer.
    if (size < AD_SYS_FILE_REQUEST_SIZE) {
        answer->Error = true;
        answer->ErrorCode = payload[2];
        return true;
    }
    answer->Position = GetU32Le(payload + 4);
    answer->FileSize = GetU32Le(payload + 8);
    const uint16_t data = static_cast<uint16_t>(size - AD_SYS_FILE_REQUEST_SIZE);
    // A 600-byte payload leaves 588 after the header and is cut to 512.
    answer->DataSize = data < MAIN_FILE_BLOCK_SIZE ? data : MAIN_FILE_BLOCK_SIZE;
    answer->Data = answer->DataSize != 0 ? payload + AD_SYS_FILE_REQUEST_SIZE : nullptr;
    return true;
}
