/*
 * Carries one file request at a time to a file server node and brings its answer back.
 * QueueMainSystemFile stores the request, UpdateMainSystemFile sends it and repeats it when the
 * periodic countdown runs out, MainSystemFileRxResponse takes the matching answer, and
 * CheckMainSystemFile delivers the result and frees the slot. A request aimed at the node itself
 * goes to the local file server instead, and the state BUSY marks that detour. The shared record
 * also remembers the open file's handle, which most answers do not repeat.
 */
#include "MainFile/MainSystemFile.h"

#include <cstring>

#include "MainData/MainData.h"
#include "MainFile/MainFileSystem.h"
#include "MainFile/MainFileWire.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainSystem.h"

MAIN_SYSTEM_FILE_DATA_T MainSystemFileData;

namespace {

constexpr uint32_t kSequenceFirst = 0x87654321u;
constexpr uint32_t kSequenceLast = 0xDCBA9876u;
constexpr uint16_t kCommandRoom = AD_SYS_FILE_REQUEST_SIZE + MAIN_FILE_BLOCK_SIZE;

// Wraps from kSequenceLast to kSequenceFirst and so stays above the values that mean refused or
// busy.
uint32_t nextSequence(uint32_t sequence) {
    sequence++;
    return sequence > kSequenceLast || sequence < kSequenceFirst ? kSequenceFirst : sequence;
}

void forgetOpenFile(void) {
    MainSystemFileData.OpenFileHandle = 0;
    MainSystemFileData.OpenFileMode = ADS_FILE_MODE_NONE;
}

// A busy answer from the link's media node: the medium is in use until it is announced free.
void markMediumInUse(uint8_t link, uint8_t node) {
    MAIN_NETWORK_DATA_T& data = MainNetworkData[link];
    const uint8_t mediaNode = static_cast<uint8_t>(data.MediaFlagsNodePair & 0xFF);
    if (node != mediaNode) {
        return;
    }
    // The pair holds the flags in the high byte and the node in the low one. 0x0305 becomes 0x1305
    // when node 5 is within the link's node count; without the NETWORK flag or with a node out of
    // range, the node becomes AN_NODE_NONE.
    const uint8_t flags = static_cast<uint8_t>((data.MediaFlagsNodePair >> 8) | AD_SYS_MEDIA_IN_USE);
    const bool keepNode = (flags & AD_SYS_MEDIA_NETWORK) != 0 && mediaNode < data.SystemNodeCount;
    data.MediaFlagsNodePair = static_cast<uint16_t>((flags << 8) | (keepNode ? mediaNode : AN_NODE_NONE));
}

void send(void) {
    MAIN_SYSTEM_FILE_DATA_T& d = MainSystemFileData;
    const uint8_t tag = GetMainSystemLinkTag(d.NetworkLink, false);
    AN_SYS_TX_T* record = nullptr;
    uint8_t* frame = QueueMainSystemTx(d.NetworkLink, tag, d.FileServerNode, AN_SYS_COMMAND_FILE_ACCESS,
                                       kCommandRoom, &record);
    // Without a free frame the state stays QUEUED, and the next update tries again without using
    // up a resend.
    if (frame == nullptr) {
        return;
    }
    GetMainSystemLinkTag(d.NetworkLink, true);
    const uint16_t size =
        PutMainFileCommand(frame + AN_SYS_FRAME_HEADER, &d.Request, d.DataBlock, d.DataBlockSize);
    // The answer must carry this tag, so it is kept for the comparison in
    // MainSystemFileRxResponse.
    d.CommandType = tag;
    d.Response1ms = MAIN_SYSTEM_FILE_RESPONSE_1MS;
    d.State = AD_SYS_FILE_STATE_PENDING;
    FlushMainSystemTx(record, frame, size);
}

}  // namespace

void InitializeMainSystemFile(void) {
    std::memset(&MainSystemFileData, 0, sizeof(MainSystemFileData));
    // Set here and not in the reset, so that numbering runs on across resets and a number from
    // before one does not match the next request.
    MainSystemFileData.FileSequence = kSequenceFirst;
    ResetMainSystemFile();
}

void ResetMainSystemFile(void) {
    MAIN_SYSTEM_FILE_DATA_T& d = MainSystemFileData;
    d.State = AD_SYS_FILE_STATE_NONE;
    d.FileServerNode = AN_NODE_NONE;
    d.Response1ms = 0;
    d.CommandRetries = 0;
    d.DataBlockSize = 0;
    forgetOpenFile();
}

// serverId is the link in the high byte and the node in the low one: 0x0105 is node 5 on link 1.
// The limit of 512 leaves links 0 and 1.
uint32_t QueueMainSystemFile(uint16_t serverId, const AD_SYS_FILE_REQUEST_T* request, const uint8_t* data,
                             uint16_t size) {
    MAIN_SYSTEM_FILE_DATA_T& d = MainSystemFileData;
    if (serverId >= 512 || request == nullptr || request->ActionID > ADS_FILE_ACTION_LAST ||
        size > MAIN_FILE_BLOCK_SIZE || (size != 0 && data == nullptr)) {
        return MAIN_FILE_SEQUENCE_REFUSED;
    }
    if (d.State != AD_SYS_FILE_STATE_NONE) {
        return 0;
    }
    const uint8_t link = static_cast<uint8_t>(serverId >> 8);
    const uint8_t node = static_cast<uint8_t>(serverId & 0xFF);
    // The local server numbers its own requests, so FileSequence is untouched here. BUSY is set
    // only for an accepted request; a refusal or a 0 leaves this slot free.
    if (node == GetMainSystemLinkNodeID(link) && node != AN_NODE_NONE) {
        const uint32_t sequence = QueueMainFileSystem(0, request, data, size);
        if (sequence > MAIN_FILE_SEQUENCE_REFUSED_MAX) {
            d.State = AD_SYS_FILE_STATE_BUSY;
        }
        return sequence;
    }
    d.Request = *request;
    d.DataBlockSize = size;
    if (size != 0) {
        std::memcpy(d.DataBlock, data, size);
    }
    d.NetworkLink = link;
    d.FileServerNode = node;
    d.CommandRetries = 0;
    d.Result = AD_SYS_FILE_RESULT_T{};
    d.FileSequence = nextSequence(d.FileSequence);
    d.State = AD_SYS_FILE_STATE_QUEUED;
    return d.FileSequence;
}

void UpdateMainSystemFile(void) {
    MAIN_SYSTEM_FILE_DATA_T& d = MainSystemFileData;
    if (d.State == AD_SYS_FILE_STATE_PENDING && d.Response1ms == 0) {
        // The first sending is followed by up to MAIN_SYSTEM_FILE_RESENDS more. The requeued
        // request goes out in the same call through the check below; after the last one, a TIMEOUT
        // result is made up so that the caller's check ends.
        if (d.CommandRetries < MAIN_SYSTEM_FILE_RESENDS) {
            d.CommandRetries++;
            d.State = AD_SYS_FILE_STATE_QUEUED;
        } else {
            d.Result = AD_SYS_FILE_RESULT_T{};
            d.Result.ErrorCode = AD_SYS_ERROR_TIMEOUT;
            d.State = AD_SYS_FILE_STATE_RESULT;
        }
    }
    if (d.State == AD_SYS_FILE_STATE_QUEUED) {
        send();
    }
}

void PeriodicMainSystemFileTask(uint16_t elapsed1ms) {
    MAIN_SYSTEM_FILE_DATA_T& d = MainSystemFileData;
    // Stops at 0: with 5 left and 10 elapsed, plain subtraction would wrap to 65531 and put off
    // the resend.
    d.Response1ms = d.Response1ms > elapsed1ms ? static_cast<uint16_t>(d.Response1ms - elapsed1ms) : 0;
}

void MainSystemFileRxResponse(uint8_t link, const uint8_t* frame, uint16_t size) {
    MAIN_SYSTEM_FILE_DATA_T& d = MainSystemFileData;
    const uint8_t own = GetMainSystemLinkNodeID(link);
    // Only the awaited answer passes: right state, tag, command, server and target. One that comes
    // after the timeout result finds another state and is dropped.
    if (d.State != AD_SYS_FILE_STATE_PENDING || frame == nullptr || link >= MAIN_NETWORK_LINK_COUNT ||
        own == AN_NODE_NONE || frame[AN_SYS_FRAME_TYPE] != (d.CommandType | AN_SYS_TYPE_RESPONSE) ||
        frame[AN_SYS_FRAME_COMMAND] != AN_SYS_COMMAND_FILE_ACCESS ||
        frame[AN_SYS_FRAME_SOURCE] != d.FileServerNode || frame[AN_SYS_FRAME_TARGET] != own) {
        return;
    }
    MAIN_FILE_ANSWER_T answer;
    if (!ParseMainFileAnswer(frame + AN_SYS_FRAME_HEADER, size, &answer)) {
        return;
    }
    AD_SYS_FILE_RESULT_T& r = d.Result;
    r = AD_SYS_FILE_RESULT_T{};
    if (answer.Error) {
        r.ErrorCode = answer.ErrorCode;
    } else {
        r.FileSize = answer.FileSize;
        // An OPEN answer carries the new handle in its position field, so the start offset is
        // derived here: the file size for APPEND, else 0. SIZE leaves no file open, so there is no
        // handle to remember.
        if (d.Request.ActionID == ADS_FILE_ACTION_OPEN) {
            const uint16_t mode = static_cast<uint16_t>(d.Request.FileHandle);
            r.FileHandle = answer.Position;
            r.FileOffset = mode == ADS_FILE_MODE_APPEND ? answer.FileSize : 0;
            if (mode == ADS_FILE_MODE_SIZE) {
                forgetOpenFile();
            } else {
                d.OpenFileHandle = answer.Position;
                d.OpenFileMode = mode;
            }
        } else {
            // Other answers carry only a position, so the handle comes from the remembered open.
            r.FileHandle = d.OpenFileHandle;
            r.FileOffset = answer.Position;
        }
        r.DataSize = answer.DataSize;
        if (answer.DataSize != 0) {
            // The request's own data can be overwritten now, because an answered request is not
            // sent again.
            std::memcpy(d.DataBlock, answer.Data, answer.DataSize);
        }
    }
    d.State = AD_SYS_FILE_STATE_RESULT;
}

uint8_t CheckMainSystemFile(uint32_t sequence, AD_SYS_FILE_RESULT_T* result, uint8_t* buffer,
                            uint16_t bufferSize) {
    MAIN_SYSTEM_FILE_DATA_T& d = MainSystemFileData;
    // The local server judges the sequence number itself, and this slot is freed as soon as its
    // answer is final.
    if (d.State == AD_SYS_FILE_STATE_BUSY) {
        const uint8_t code = CheckMainFileSystem(sequence, result, buffer, bufferSize);
        if (code != MAIN_FILE_CHECK_PENDING) {
            d.State = AD_SYS_FILE_STATE_NONE;
        }
        return code;
    }
    if (result == nullptr || sequence <= MAIN_FILE_SEQUENCE_REFUSED_MAX || sequence != d.FileSequence ||
        d.State == AD_SYS_FILE_STATE_NONE) {
        if (result != nullptr) {
            *result = AD_SYS_FILE_RESULT_T{};
            result->ErrorCode = AD_SYS_ERROR_SEQUENCE;
        }
        // A sequence number that does not match also ends the exchange in progress, whose result
        // can then no longer be fetched.
        d.State = AD_SYS_FILE_STATE_NONE;
        return MAIN_FILE_CHECK_FAILED;
    }
    if (d.State != AD_SYS_FILE_STATE_RESULT) {
        return MAIN_FILE_CHECK_PENDING;
    }
    d.State = AD_SYS_FILE_STATE_NONE;
    *result = d.Result;
    // After a CLOSE the handle is dropped even when the server reported an error, and a FILE error
    // drops it after any action.
    if (d.Result.ErrorCode == AD_SYS_ERROR_FILE || d.Request.ActionID == ADS_FILE_ACTION_CLOSE) {
        forgetOpenFile();
    }
    if (d.Result.ErrorCode == AD_SYS_ERROR_BUSY && d.NetworkLink < MAIN_NETWORK_LINK_COUNT) {
        markMediumInUse(d.NetworkLink, d.FileServerNode);
    }
    if (d.Result.ErrorCode != AD_SYS_ERROR_NONE) {
        return MAIN_FILE_CHECK_FAILED;
    }
    if (d.Request.ActionID == ADS_FILE_ACTION_READ && d.Result.DataSize != 0) {
        // The slot is already free at this point, so data too large for the buffer cannot be
        // fetched by a second call.
        if (buffer == nullptr || d.Result.DataSize > bufferSize) {
            result->ErrorCode = AD_SYS_ERROR_SIZE;
            return MAIN_FILE_CHECK_FAILED;
        }
        std::memcpy(buffer, d.DataBlock, d.Result.DataSize);
    }
    return MAIN_FILE_CHECK_DONE;
}

// True only while a network answer is awaited, not for a request still to be sent or one held by
// the local server.
bool MainSystemFileResponseIsPending(void) { return MainSystemFileData.State == AD_SYS_FILE_STATE_PENDING; }
