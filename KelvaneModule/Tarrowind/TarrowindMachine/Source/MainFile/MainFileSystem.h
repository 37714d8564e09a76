#pragma once
// The node's own file server: serves the file-access requests from a directory of the module's
// file system. Its medium is present only while a root directory is set, which nothing in the
// system does, so every transfer normally goes to the network's media node. Paths are taken
// relative to the root: a leading "/" or a ".." component is refused. On the UpdateMain thread
// only.

#include <cstdint>

#include "MainFile/MainFileTypes.h"

typedef struct {
    uint32_t OpenCount, OpenErrors;
    uint32_t SeekCount, SeekErrors;
    uint32_t ReadCount, ReadErrors, ReadBytes;
    uint32_t WriteCount, WriteErrors, WriteBytes;
    uint32_t SyncCount, SyncErrors;
    uint32_t CloseCount, CloseErrors;
} MAIN_FILE_SYSTEM_COUNTERS_T;

extern MAIN_FILE_SYSTEM_COUNTERS_T MainFileSystemCounters;

void InitializeMainFileSystem(void);
void UpdateMainFileSystem(void);
// Sets the root directory (a "/" is appended when missing; at most 510 characters); null or
// empty removes the medium. False when too long.
bool SetMainFileSystemPath(const char* path);
// The medium's flags: 0x90 (in use, boot) without a root, PRESENT with one.
uint8_t GetMainFileSystemMediaFlags(void);
bool MainFileSystemMediumIsPresent(void);
// Same contract as QueueMainSystemFile / CheckMainSystemFile; `index` must be 0.
uint32_t QueueMainFileSystem(uint8_t index, const AD_SYS_FILE_REQUEST_T* request, const uint8_t* data,
                             uint16_t size);
uint8_t CheckMainFileSystem(uint32_t sequence, AD_SYS_FILE_RESULT_T* result, uint8_t* buffer,
                            uint16_t bufferSize);
// Whether a request path may be served: not empty, no leading "/", no ".." component.
bool MainFileSystemPathIsSafe(const char* path, uint16_t length);
