#pragma once
// The file-command client: one command-38 exchange at a time with a node that serves a storage
// medium, with a 10 s answer time and 5 resends. A request for the own address goes to the local
// file server instead. On the UpdateMain thread only.

#include <cstdint>

#include "MainFile/MainFileTypes.h"

typedef struct {
    uint8_t State;  // AD_SYS_FILE_STATE_*
    uint32_t FileSequence;
    uint32_t OpenFileHandle;
    uint16_t OpenFileMode;
    uint16_t DataBlockSize;
    uint16_t Response1ms;
    uint8_t CommandType;  // type byte of the command sent
    uint8_t NetworkLink;
    uint8_t FileServerNode;  // 255 after a reset
    uint8_t CommandRetries;
    AD_SYS_FILE_REQUEST_T Request;
    AD_SYS_FILE_RESULT_T Result;
    uint8_t DataBlock[MAIN_FILE_BLOCK_SIZE];
} MAIN_SYSTEM_FILE_DATA_T;

extern MAIN_SYSTEM_FILE_DATA_T MainSystemFileData;

constexpr uint16_t MAIN_SYSTEM_FILE_RESPONSE_1MS = 10000;
constexpr uint8_t MAIN_SYSTEM_FILE_RESENDS = 5;

void InitializeMainSystemFile(void);
void ResetMainSystemFile(void);
void UpdateMainSystemFile(void);
void PeriodicMainSystemFileTask(uint16_t elapsed1ms);

// Queues `request` (with `size` data bytes) for the server `serverId` (link in the high byte,
// node in the low byte). Returns the request's sequence number (above 0x87654320), 0 while
// another request is in progress, or 1 when refused.
uint32_t QueueMainSystemFile(uint16_t serverId, const AD_SYS_FILE_REQUEST_T* request, const uint8_t* data,
                             uint16_t size);
// 4 while the request runs; 1 with the result (READ data copied into `buffer`); 6 for another
// sequence, no result word, data that do not fit or a failed request (the result then says why).
// After 1 or 6 the client is free again.
uint8_t CheckMainSystemFile(uint32_t sequence, AD_SYS_FILE_RESULT_T* result, uint8_t* buffer,
                            uint16_t bufferSize);
bool MainSystemFileResponseIsPending(void);
// A command-38 response delivered to the node.
void MainSystemFileRxResponse(uint8_t link, const uint8_t* frame, uint16_t size);

// Return codes of CheckMainSystemFile and CheckMainFileSystem.
enum : uint8_t {
    MAIN_FILE_CHECK_DONE = 1,
    MAIN_FILE_CHECK_PENDING = 4,
    MAIN_FILE_CHECK_FAILED = 6,
};
