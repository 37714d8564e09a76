// STORAGE_READ and STORAGE_WRITE: move up to 1024 bytes of a node's non-volatile storage in chunks
// that fit the node's frames.

#include <algorithm>
#include <cstring>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "Functions/ByteOrder.h"

namespace {

constexpr uint32_t kStorageHeadSize = 12;                                // ActionID, SourceID, Offset, Count
// A 1024-byte transfer at this limit takes two frames: 532 bytes, then the remaining 492.
constexpr uint32_t kMaxChunk = kDasFramePayloadSize - kStorageHeadSize;  // 532

bool isRead(const DAS_MAIN_SYSTEM_T* record) { return record->Action == DAS_ACTION_STORAGE_READ; }

// The node's own frame size, when it names one, limits the chunk too.
uint32_t chunkOf(const DAS_MAIN_SYSTEM_T* record) {
    const DAS_STORAGE_DATA_T& storage = record->ActionArg.Data.Storage;
    const uint32_t done = record->Step.Value32;
    // Unsigned, so done must not exceed Count; ProcessDasStorage ends the action as soon as done
    // reaches it.
    uint32_t chunk = std::min(storage.Count - done, kMaxChunk);
    const DAS_DATA_CONFIG_T* config = GetDasConfig(record->LinkSystemID, true);
    const uint32_t payloadSize = config != nullptr ? config->Constant.PayloadSize : 0;
    // A configured size of 12 or less is ignored, since the subtraction would leave no data or
    // wrap round. With PayloadSize 256 the chunk becomes 244, so 1024 bytes take four full chunks
    // and a last one of 48.
    if (payloadSize > kStorageHeadSize && chunk + kStorageHeadSize > payloadSize) {
        chunk = payloadSize - kStorageHeadSize;
    }
    return chunk;
}

// Appends one answer to the response buffer and moves done on by the bytes really taken, so after
// a short answer the next request starts where that answer ended.
void readAnswered(DAS_MAIN_SYSTEM_T* record, const uint8_t* payload, uint16_t size) {
    const DAS_STORAGE_DATA_T& storage = record->ActionArg.Data.Storage;
    DAS_STORAGE_DATA_T& out = record->ResponseArg.Data.Storage;
    uint32_t& done = record->Step.Value32;
    const uint32_t limit = std::min<uint32_t>(storage.Count, kDasStorageBufferSize);
    // An empty answer would leave done unchanged and the same request would be repeated without
    // end, so it counts as an error.
    if (size == 0 || done >= limit) {
        record->Result = DAS_RESULT_ERROR_NEED_MORE_DATA;
        return;
    }
    // A node that sends more than was asked for fills no more than the buffer has left.
    const uint32_t taken = std::min<uint32_t>(size, limit - done);
    std::memcpy(out.Buffer + done, payload, taken);
    out.Count += taken;
    done += taken;
}

}  // namespace

uint8_t BuildDasStorage(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message) {
    DAS_ACTION_ARG_T& argument = record->ActionArg;
    switch (record->ActionStep) {
        case DAS_STEP_NONE:
            if (argument.Type != DAS_ACT_DATA_STORAGE_DATA) {
                record->Result = DAS_RESULT_ERROR_ARGUMENT;
                return 0;
            }
            // Both directions share this check: the upper bound keeps later copies from or into
            // Buffer within its size.
            if (argument.Data.Storage.Count < 1 || argument.Data.Storage.Count > kDasStorageBufferSize) {
                record->Result = DAS_RESULT_ERROR_ACTION_DATA;
                return 0;
            }
            // Only the first step does this, because later chunks are appended to the same
            // response.
            ResetDasActionArgument(&record->ResponseArg, DAS_ACT_DATA_STORAGE_DATA);
            record->ActionStep = isRead(record) ? DAS_STEP_STORAGE_READ : DAS_STEP_STORAGE_WRITE;
            [[fallthrough]];
        case DAS_STEP_STORAGE_READ:
        case DAS_STEP_STORAGE_WRITE: {
            const DAS_STORAGE_DATA_T& storage = argument.Data.Storage;
            const uint32_t done = record->Step.Value32;
            const uint32_t chunk = chunkOf(record);
            uint8_t* payload = message->Frame.Payload;
            PutU16Le(payload, isRead(record) ? ADS_ACT_READ_STORAGE : ADS_ACT_WRITE_STORAGE);
            PutU16Le(payload + 2, storage.SourceID);
            // With Offset 100 and full chunks, the second request addresses 632.
            PutU32Le(payload + 4, storage.Offset + done);
            PutU32Le(payload + 8, chunk);
            uint32_t paySize = kStorageHeadSize;
            if (!isRead(record)) {
                std::memcpy(payload + kStorageHeadSize, storage.Buffer + done, chunk);
                paySize += chunk;
            }
            // Remembered for ProcessDasStorage, which counts a written chunk only after its answer
            // has been accepted.
            record->Step.Count32 = chunk;
            return StartDasCommand(record, message, AN_SYS_COMMAND_STORAGE, static_cast<uint16_t>(paySize));
        }
        default:
            record->Result = DAS_RESULT_ERROR_STEP_C;
            return 0;
    }
}

void ProcessDasStorage(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    if (record->ActionStep != DAS_STEP_STORAGE_READ && record->ActionStep != DAS_STEP_STORAGE_WRITE) {
        record->Result = DAS_RESULT_ERROR_STEP_R;
        return;
    }
    if (!JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_STORAGE)) return;
    if (record->ActionStep == DAS_STEP_STORAGE_READ) {
        // The payload follows a four-byte frame head, and size counts the payload alone.
        readAnswered(record, frame + 4, size);
    } else {
        record->Step.Value32 += record->Step.Count32;
    }
    // readAnswered may have set an error, which must not be replaced by success. While bytes
    // remain, Result stays as it is and the next build sends the following chunk.
    if (record->Result == DAS_RESULT_PROCESSING &&
        record->Step.Value32 >= record->ActionArg.Data.Storage.Count) {
        record->Result = DAS_RESULT_DATA;
    }
}
