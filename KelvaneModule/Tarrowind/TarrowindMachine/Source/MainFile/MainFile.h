#pragma once
// The file client: checks or loads one file by path from the storage medium that the machine
// network announces (or from the local file server when it has a medium), one request at a time.
// The caller's task result word holds the action while the request runs, then 1 (done) or 0
// (failed). On the UpdateMain thread only.

#include <cstdint>

#include "MainFile/MainFileTypes.h"

// File client states (MAIN_FILE_STATE_ENUM); the actions a caller may queue are CHECK_FILE and
// LOAD_FILE.
enum : uint8_t {
    MF_STATE_ERROR = 0,
    MF_STATE_NONE = 1,
    MF_STATE_CHECK_FILE = 2,
    MF_STATE_CHECK_WAIT = 3,
    MF_STATE_CHECK_RETRY = 4,
    MF_STATE_LOAD_OPEN_RETRY = 5,
    MF_STATE_LOAD_OPEN_WAIT = 6,
    MF_STATE_LOAD_READ = 7,
    MF_STATE_LOAD_READ_WAIT = 8,
    MF_STATE_LOAD_READ_LINE = 9,
    MF_STATE_LOAD_PARSE_LINE = 10,
    MF_STATE_LOAD_REWIND = 11,
    MF_STATE_LOAD_REWIND_WAIT = 12,
    MF_STATE_LOAD_FILE = 13,
    MF_STATE_LOAD_READ_BLOCK = 14,
    MF_STATE_CLOSE = 15,
    MF_STATE_CLOSE_WAIT = 16,
    MF_STATE_CLOSE_ERROR = 17,
    MF_STATE_DONE = 18,
};

typedef struct {
    uint8_t State, LastState, TaskAction;
    uint32_t BusyResultCount;
    bool ValidatingFile;
    bool ErrorCleanup;  // the close under way follows a failure: the task stays failed
    uint32_t* TaskResult;
    uint32_t FileSequence;
    uint32_t OpenFileHandle, OpenFileOffset, OpenFileSize;
    uint32_t ReadOffset;  // file position of the block being read
    uint32_t TextLineNumber;
    uint32_t FileTimer1ms;
    uint8_t* LoadFileBuffer;
    uint32_t* LoadFileSize;
    uint32_t LoadFileSizeMax;
    uint16_t OpenFileMode;
    uint16_t DataBlockSize, DataBlockOffset, TextLineSize;
    uint16_t PathSize;
    uint8_t EncodeMode;
    uint8_t MediaFlags;
    uint8_t NetworkLink;
    uint8_t MediaNode;
    AD_SYS_FILE_REQUEST_T FileRequest;
    AD_SYS_FILE_RESULT_T FileResult;
    uint8_t Path[MAIN_FILE_BLOCK_SIZE];
    uint8_t DataBlock[MAIN_FILE_BLOCK_SIZE];
} MAIN_FILE_DATA_T;

extern MAIN_FILE_DATA_T MainFileData;

void InitializeMainFile(void);
void UpdateMainFile(void);
void PeriodicMainFileTask(uint16_t elapsed1ms);

// Starts a check (MF_STATE_CHECK_FILE) or a load (MF_STATE_LOAD_FILE) of `path`; 1 when accepted.
// A refusal writes 0 into the result word.
uint8_t QueueMainFile(uint32_t* taskResult, uint8_t action, const char* path);
// The destination of the load just queued (the same result word): the file is refused when it
// is larger than `maximum`; on success `*size` receives the bytes loaded.
void SetMainFileLoadBlock(uint32_t* taskResult, uint8_t* buffer, uint32_t* size, uint32_t maximum);
// Idle with a usable medium.
bool MainFileIsReady(void);
bool MainFileIsBusy(void);
uint8_t GetMainFileMedia(void);
uint8_t GetMainFileNetworkLink(void);
uint8_t GetMainFileMediaNode(void);
bool SetMainFileNetworkLink(uint8_t link);
// 128: the boot is done.
uint8_t GetMainFileBootState(void);
// Refreshes the media node and flags from the link's media record or the local medium.
void UpdateMainFileMediaFlags(void);
// Progress of the open file as a fraction of 65535.
uint16_t GetMainFileProgressQ16(bool split);
void ResetMainFileIteration(void);
