#pragma once
// Records and symbols of the file-access command (command 38) shared by the file client, the
// file-command client and the local file server.

#include <cstdint>

#include "MainSystem/AdSysTypes.h"

enum : uint16_t {
    ADS_FILE_ACTION_NONE = 1808,
    ADS_FILE_ACTION_CLOSE = 1809,
    ADS_FILE_ACTION_OPEN = 1810,
    ADS_FILE_ACTION_SEEK = 1811,
    ADS_FILE_ACTION_READ = 1812,
    ADS_FILE_ACTION_WRITE = 1813,
    ADS_FILE_ACTION_SYNC = 1814,
    ADS_FILE_ACTION_DIR_OPEN = 1815,
    ADS_FILE_ACTION_DIR_READ = 1816,
    ADS_FILE_ACTION_REMOVE = 1817,
    ADS_FILE_ACTION_LAST = 1855,  // requests above are refused
};

enum : uint16_t {
    ADS_FILE_MODE_NONE = 1792,
    ADS_FILE_MODE_READ = 1793,
    ADS_FILE_MODE_WRITE = 1794,
    ADS_FILE_MODE_APPEND = 1795,
    ADS_FILE_MODE_SIZE = 1796,
    ADS_FILE_MODE_ALL = 1807,
};

// Media flags (AD_SYS_MEDIA_ENUM bits). A medium is usable when PRESENT is set and IN_USE clear.
enum : uint8_t {
    AD_SYS_MEDIA_PRESENT = 0x01,
    AD_SYS_MEDIA_NETWORK = 0x02,
    AD_SYS_MEDIA_READ_ONLY = 0x04,
    AD_SYS_MEDIA_IN_USE = 0x10,
    AD_SYS_MEDIA_BOOT = 0x80,
};

// The node error codes of file access (timeout, media, file, size, offset, sequence) are the
// command server's, in MainSystem/AdSysTypes.h.

constexpr uint8_t AN_SYS_COMMAND_FILE_ACCESS = 38;
constexpr uint16_t MAIN_FILE_BLOCK_SIZE = 512;
constexpr uint16_t AD_SYS_FILE_REQUEST_SIZE = 12;

typedef struct {
    uint16_t ActionID;
    uint16_t DataSize;    // OPEN: the path's length; READ: the count wanted; WRITE: the data's
    uint32_t FileHandle;  // OPEN: the open mode
    uint32_t FileOffset;
} AD_SYS_FILE_REQUEST_T;

typedef struct {
    uint32_t FileHandle;
    uint32_t FileOffset;
    uint32_t FileSize;
    uint16_t DataSize;
    uint8_t ErrorCode;  // AD_SYS_ERROR_*
} AD_SYS_FILE_RESULT_T;

// States of a file-command exchange (AD_SYS_FILE_STATE_ENUM) and the return codes of its check.
enum : uint8_t {
    AD_SYS_FILE_STATE_NONE = 0,
    AD_SYS_FILE_STATE_RESULT = 1,
    AD_SYS_FILE_STATE_QUEUED = 3,
    AD_SYS_FILE_STATE_PENDING = 4,
    AD_SYS_FILE_STATE_BUSY = 5,
    AD_SYS_FILE_STATE_ERROR = 6,
};

// A queued request's sequence number is above this; smaller non-zero values are refusals and 0
// means "busy, try again".
constexpr uint32_t MAIN_FILE_SEQUENCE_REFUSED_MAX = 0x87654320u;
constexpr uint32_t MAIN_FILE_SEQUENCE_REFUSED = 1;
