/*
 * Runs file requests against a directory on the module's own file system, one at a time through a
 * single static record. QueueMainFileSystem copies the request and its data in,
 * UpdateMainFileSystem carries it out on a later pass, and CheckMainFileSystem hands the result
 * over and frees the slot. One 512-byte block serves as path, write data and read data in turn, so
 * it holds good only until the next request is queued. At most one file is open, known to callers
 * by a handle that each later action on it must repeat. Setting another root or initializing
 * closes it.
 */
#include "MainFile/MainFileSystem.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "MainData/MainData.h"
#include "MainFile/MainSystemFile.h"
#include "MainSystem/MainEvent.h"
#include "MainSystem/MainStatus.h"
#include "MainSystem/MainSystem.h"

MAIN_FILE_SYSTEM_COUNTERS_T MainFileSystemCounters;

namespace {

enum : uint16_t {
    ADS_EVENT_FILE_NAME = 2318,
    ADS_EVENT_FILE_OPEN = 2320,
    ADS_EVENT_FILE_CLOSE = 2325,
    ADS_EVENT_FILE_ERROR = 2326,
    ADS_UNIT_NONE = 512,
};

// Handles given out run from kHandleFirst + 1 to kHandleLast, so a valid one is never 0, the mark
// for no open file.
constexpr uint32_t kHandleFirst = 0x23456789u;
constexpr uint32_t kHandleLast = 0x789ABCDEu;
constexpr uint32_t kSequenceFirst = 0x87654321u;
constexpr uint32_t kSequenceLast = 0xDCBA9876u;
// 510 characters, an added "/" and the closing zero just fill the 512 bytes of root.
constexpr size_t kRootMax = 510;

struct Server {
    char root[kRootMax + 2];  // with its trailing "/"
    uint8_t state;            // AD_SYS_FILE_STATE_*
    uint32_t sequence;
    uint32_t handle;  // of the open file; 0 = none
    uint32_t lastHandle;
    uint16_t mode;
    FILE* file;
    AD_SYS_FILE_REQUEST_T request;
    uint16_t dataSize;
    uint8_t data[MAIN_FILE_BLOCK_SIZE];
    AD_SYS_FILE_RESULT_T result;
};
Server gServer;

// Also correct with nothing open. Handle and mode are cleared together with the stream, so a
// request that still carries the old handle fails the check in serve().
void closeFile(void) {
    if (gServer.file != nullptr) {
        std::fclose(gServer.file);
        gServer.file = nullptr;
    }
    gServer.handle = 0;
    gServer.mode = ADS_FILE_MODE_NONE;
}

// Counts, logs and passes the code through, so a caller can refuse in one return statement.
// Refusals in serve() that return a code directly are neither counted nor logged.
uint8_t fail(uint32_t& errors, uint8_t code) {
    errors++;
    LogMainEvent(ADS_EVENT_FILE_ERROR, 0, ADS_UNIT_NONE, code);
    return code;
}

// Moves the open file to `offset`; false when the platform cannot address it.
bool seekTo(uint32_t offset) {
    // With a 32-bit off_t, an offset such as 0x80000000 would turn negative in the cast, so it is
    // refused before the call.
    if (sizeof(off_t) < 8 && offset > 0x7FFFFFFFu) {
        return false;
    }
    return fseeko(gServer.file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Measures by moving to the end and back, so the caller's stream position is kept. The seek also
// writes out buffered data, which makes the size include a write just made. A failed seek and an
// empty file both give 0.
uint32_t fileSize(void) {
    const off_t here = ftello(gServer.file);
    if (fseeko(gServer.file, 0, SEEK_END) != 0) {
        return 0;
    }
    const off_t end = ftello(gServer.file);
    fseeko(gServer.file, here, SEEK_SET);
    return end > 0 ? static_cast<uint32_t>(end) : 0;
}

uint8_t serveOpen(AD_SYS_FILE_RESULT_T& r) {
    MAIN_FILE_SYSTEM_COUNTERS_T& c = MainFileSystemCounters;
    // An OPEN has no handle yet, so the handle field carries the mode, of which the low 16 bits
    // count.
    const uint16_t mode = static_cast<uint16_t>(gServer.request.FileHandle);
    const char* how = mode == ADS_FILE_MODE_READ || mode == ADS_FILE_MODE_SIZE ? "rb"
                      : mode == ADS_FILE_MODE_WRITE                            ? "wb"
                      : mode == ADS_FILE_MODE_APPEND                           ? "ab"
                                                                               : nullptr;
    if (how == nullptr) {
        return fail(c.OpenErrors, AD_SYS_ERROR_VALUE);
    }
    const char* path = reinterpret_cast<const char*>(gServer.data);
    if (!MainFileSystemPathIsSafe(path, gServer.dataSize)) {
        return fail(c.OpenErrors, AD_SYS_ERROR_FILE);
    }
    // A path that starts with digits has that number logged: "12/a.txt" logs 12. The loop stops at
    // the first other character, and a path without a leading digit logs no name event.
    if (gServer.data[0] >= '0' && gServer.data[0] <= '9') {
        uint32_t number = 0;
        for (uint16_t i = 0; i < gServer.dataSize && gServer.data[i] >= '0' && gServer.data[i] <= '9'; i++) {
            number = number * 10 + (gServer.data[i] - '0');
        }
        LogMainEvent(ADS_EVENT_FILE_NAME, 0, ADS_UNIT_NONE, number);
    }
    // The previous file is given up only after mode and path have passed. From here on its handle
    // is dead, even when the fopen below fails or the mode is SIZE.
    closeFile();
    // A path of exactly 512 bytes fills the block without a closing zero, so its length is bounded
    // by dataSize rather than taken with strlen.
    const std::string full = std::string(gServer.root) + std::string(path, strnlen(path, gServer.dataSize));
    gServer.file = std::fopen(full.c_str(), how);
    if (gServer.file == nullptr) {
        // errno is read straight after fopen, before the logging in fail() can change it.
        return fail(c.OpenErrors,
                    errno == EROFS || errno == EACCES ? AD_SYS_ERROR_READ_ONLY : AD_SYS_ERROR_FILE);
    }
    c.OpenCount++;
    r.FileSize = fileSize();
    // SIZE only wants the length: the file is closed again and handle 0 tells the caller that
    // there is nothing to close.
    if (mode == ADS_FILE_MODE_SIZE) {
        closeFile();
        r.FileHandle = 0;
    } else {
        // The first open after initialization gets 0x2345678A. Past kHandleLast the count starts
        // again at that same value, so a handle repeats only after the whole range has been used.
        gServer.lastHandle = gServer.lastHandle + 1 > kHandleLast || gServer.lastHandle < kHandleFirst
                                 ? kHandleFirst + 1
                                 : gServer.lastHandle + 1;
        gServer.handle = gServer.lastHandle;
        gServer.mode = mode;
        r.FileHandle = gServer.handle;
        // Appending starts at the end, so a 300-byte file reports offset 300; the other modes
        // start at 0.
        r.FileOffset = mode == ADS_FILE_MODE_APPEND ? r.FileSize : 0;
    }
    LogMainEvent(ADS_EVENT_FILE_OPEN, 0, ADS_UNIT_NONE, r.FileSize);
    return AD_SYS_ERROR_NONE;
}

// Checks go from general to specific: medium, then the two actions that take a path, then whether
// the action is known, and last the handle. An unknown action therefore gets the COMMAND error
// whatever handle it carries.
uint8_t serve(AD_SYS_FILE_RESULT_T& r) {
    MAIN_FILE_SYSTEM_COUNTERS_T& c = MainFileSystemCounters;
    const AD_SYS_FILE_REQUEST_T& q = gServer.request;
    if (!MainFileSystemMediumIsPresent()) {
        return AD_SYS_ERROR_MEDIA;
    }
    if (q.ActionID == ADS_FILE_ACTION_OPEN) {
        return serveOpen(r);
    }
    // REMOVE works by path and needs no handle; a file that is open stays open.
    if (q.ActionID == ADS_FILE_ACTION_REMOVE) {
        const char* path = reinterpret_cast<const char*>(gServer.data);
        if (!MainFileSystemPathIsSafe(path, gServer.dataSize)) {
            return AD_SYS_ERROR_FILE;
        }
        const std::string full =
            std::string(gServer.root) + std::string(path, strnlen(path, gServer.dataSize));
        if (unlink(full.c_str()) != 0) {
            return errno == EROFS || errno == EBUSY || errno == EACCES || errno == EPERM
                       ? AD_SYS_ERROR_READ_ONLY
                       : AD_SYS_ERROR_FILE;
        }
        return AD_SYS_ERROR_NONE;
    }
    const bool served = q.ActionID == ADS_FILE_ACTION_CLOSE || q.ActionID == ADS_FILE_ACTION_SEEK ||
                        q.ActionID == ADS_FILE_ACTION_READ || q.ActionID == ADS_FILE_ACTION_WRITE ||
                        q.ActionID == ADS_FILE_ACTION_SYNC;
    if (!served) {
        return AD_SYS_ERROR_COMMAND;
    }
    // From here on, each action works on the open file, and a handle from an earlier open is
    // refused even though another file is open now.
    if (gServer.file == nullptr || q.FileHandle != gServer.handle) {
        return AD_SYS_ERROR_FILE;
    }
    r.FileHandle = gServer.handle;
    switch (q.ActionID) {
        case ADS_FILE_ACTION_CLOSE:
            c.CloseCount++;
            closeFile();
            // q refers to the stored request, which closeFile() leaves alone, so its offset can
            // still be logged.
            LogMainEvent(ADS_EVENT_FILE_CLOSE, 0, ADS_UNIT_NONE, q.FileOffset);
            return AD_SYS_ERROR_NONE;
        case ADS_FILE_ACTION_SYNC:
            if (std::fflush(gServer.file) != 0) {
                return fail(c.SyncErrors, AD_SYS_ERROR_STORAGE);
            }
            c.SyncCount++;
            r.FileSize = fileSize();
            return AD_SYS_ERROR_NONE;
        case ADS_FILE_ACTION_SEEK:
            if (!seekTo(q.FileOffset)) {
                return fail(c.SeekErrors, AD_SYS_ERROR_OFFSET);
            }
            c.SeekCount++;
            r.FileOffset = q.FileOffset;
            r.FileSize = fileSize();
            return AD_SYS_ERROR_NONE;
        case ADS_FILE_ACTION_READ: {
            if (q.DataSize == 0 || q.DataSize > MAIN_FILE_BLOCK_SIZE) {
                return fail(c.ReadErrors, AD_SYS_ERROR_SIZE);
            }
            // Each read names its own position, so a repeated request returns the same range
            // wherever the stream stood.
            if (!seekTo(q.FileOffset)) {
                return fail(c.ReadErrors, AD_SYS_ERROR_OFFSET);
            }
            const size_t got = std::fread(gServer.data, 1, q.DataSize, gServer.file);
            // A short count alone is the end of the file and counts as success: 512 bytes wanted
            // at offset 1000 of a 1200-byte file give DataSize 200 and FileOffset 1200. Only a
            // stream error fails, and its flag is cleared so that a later short read is not taken
            // for one.
            if (got < q.DataSize && std::ferror(gServer.file)) {
                std::clearerr(gServer.file);
                return fail(c.ReadErrors, AD_SYS_ERROR_STORAGE);
            }
            c.ReadCount++;
            c.ReadBytes += static_cast<uint32_t>(got);
            r.DataSize = static_cast<uint16_t>(got);
            r.FileOffset = q.FileOffset + static_cast<uint32_t>(got);
            r.FileSize = fileSize();
            return AD_SYS_ERROR_NONE;
        }
        default: {  // WRITE
            if (gServer.mode == ADS_FILE_MODE_READ) {
                return fail(c.WriteErrors, AD_SYS_ERROR_READ_ONLY);
            }
            if (gServer.dataSize == 0) {
                return fail(c.WriteErrors, AD_SYS_ERROR_SIZE);
            }
            // An append stream writes at the end of the file whatever its position, so the
            // requested offset is ignored in that mode.
            if (gServer.mode != ADS_FILE_MODE_APPEND && !seekTo(q.FileOffset)) {
                return fail(c.WriteErrors, AD_SYS_ERROR_OFFSET);
            }
            if (std::fwrite(gServer.data, 1, gServer.dataSize, gServer.file) != gServer.dataSize) {
                return fail(c.WriteErrors, AD_SYS_ERROR_STORAGE);
            }
            c.WriteCount++;
            c.WriteBytes += gServer.dataSize;
            // The position is asked from the stream, since in append mode it cannot be worked out
            // from the request.
            r.FileOffset = static_cast<uint32_t>(ftello(gServer.file));
            r.FileSize = fileSize();
            return AD_SYS_ERROR_NONE;
        }
    }
}

}  // namespace

void InitializeMainFileSystem(void) {
    // The close must come before the memset, which would otherwise wipe the stream pointer and
    // leave the file open for good. Clearing the record also empties the root, so the medium is
    // absent until a path is set.
    closeFile();
    std::memset(&gServer, 0, sizeof(gServer));
    std::memset(&MainFileSystemCounters, 0, sizeof(MainFileSystemCounters));
    gServer.sequence = kSequenceFirst;
    gServer.lastHandle = kHandleFirst;
    gServer.mode = ADS_FILE_MODE_NONE;
}

// A path that is too long changes nothing: root and open file stay. Otherwise the open file is
// closed, since it belongs to the old root. "/data" is stored as "/data/", so a request path can
// be appended directly.
bool SetMainFileSystemPath(const char* path) {
    const size_t length = path != nullptr ? std::strlen(path) : 0;
    if (length > kRootMax) {
        return false;
    }
    closeFile();
    std::memset(gServer.root, 0, sizeof(gServer.root));
    if (length != 0) {
        std::memcpy(gServer.root, path, length);
        if (path[length - 1] != '/') {
            gServer.root[length] = '/';
        }
    }
    return true;
}

bool MainFileSystemMediumIsPresent(void) { return gServer.root[0] != '\0'; }

uint8_t GetMainFileSystemMediaFlags(void) {
    return MainFileSystemMediumIsPresent() ? static_cast<uint8_t>(AD_SYS_MEDIA_PRESENT)
                                           : static_cast<uint8_t>(AD_SYS_MEDIA_IN_USE | AD_SYS_MEDIA_BOOT);
}

// Splits the path at each "/" and refuses a component that is exactly "..". In "a/../b" the
// component from 2 to 4 has length 2 and is refused, while "..a" and "..." pass.
bool MainFileSystemPathIsSafe(const char* path, uint16_t length) {
    if (path == nullptr || length == 0 || path[0] == '\0' || path[0] == '/') {
        return false;
    }
    const size_t n = strnlen(path, length);
    size_t start = 0;
    // The loop includes i == n so that the last component, which has no "/" after it, is checked
    // too.
    for (size_t i = 0; i <= n; i++) {
        if (i == n || path[i] == '/') {
            if (i - start == 2 && path[start] == '.' && path[start + 1] == '.') {
                return false;
            }
            start = i + 1;
        }
    }
    return true;
}

// Returns 1 for a malformed request, 0 while the slot is taken, else the new sequence number. A
// finished result that has not been fetched still holds the slot, so each accepted request must be
// followed up with CheckMainFileSystem.
uint32_t QueueMainFileSystem(uint8_t index, const AD_SYS_FILE_REQUEST_T* request, const uint8_t* data,
                             uint16_t size) {
    if (index != 0 || request == nullptr || size > MAIN_FILE_BLOCK_SIZE || (size != 0 && data == nullptr)) {
        return MAIN_FILE_SEQUENCE_REFUSED;
    }
    if (gServer.state != AD_SYS_FILE_STATE_NONE) {
        return 0;
    }
    gServer.request = *request;
    gServer.dataSize = size;
    // The whole block is cleared so that a short path is followed by zeros and not by the rest of
    // an earlier request's data.
    std::memset(gServer.data, 0, sizeof(gServer.data));
    if (size != 0) {
        std::memcpy(gServer.data, data, size);
    }
    // The range lies wholly above MAIN_FILE_SEQUENCE_REFUSED_MAX, also after the wrap, so a number
    // is never mistaken for a refusal or for busy.
    gServer.sequence = gServer.sequence + 1 > kSequenceLast || gServer.sequence < kSequenceFirst
                           ? kSequenceFirst
                           : gServer.sequence + 1;
    gServer.state = AD_SYS_FILE_STATE_QUEUED;
    return gServer.sequence;
}

void UpdateMainFileSystem(void) {
    // A request queued before the machine is initialized is not lost; it stays queued until the
    // flag is set.
    if (gServer.state != AD_SYS_FILE_STATE_QUEUED || !MainStateFlagIsSet(MAIN_STATE_FLAG_INITIALIZED)) {
        return;
    }
    gServer.result = AD_SYS_FILE_RESULT_T{};
    gServer.result.ErrorCode = serve(gServer.result);
    gServer.state = AD_SYS_FILE_STATE_RESULT;
}

// Only the pending answer leaves the slot as it is. Each other call frees it, also on failure or
// with a foreign sequence number, so a result can be fetched just once.
uint8_t CheckMainFileSystem(uint32_t sequence, AD_SYS_FILE_RESULT_T* result, uint8_t* buffer,
                            uint16_t bufferSize) {
    if (gServer.state == AD_SYS_FILE_STATE_QUEUED && sequence == gServer.sequence) {
        return MAIN_FILE_CHECK_PENDING;
    }
    const bool mine = gServer.state == AD_SYS_FILE_STATE_RESULT && sequence == gServer.sequence;
    gServer.state = AD_SYS_FILE_STATE_NONE;
    if (!mine || result == nullptr) {
        return MAIN_FILE_CHECK_FAILED;
    }
    *result = gServer.result;
    if (result->ErrorCode != AD_SYS_ERROR_NONE) {
        return MAIN_FILE_CHECK_FAILED;
    }
    if (gServer.request.ActionID == ADS_FILE_ACTION_READ && result->DataSize != 0) {
        if (buffer == nullptr || result->DataSize > bufferSize) {
            result->ErrorCode = AD_SYS_ERROR_SIZE;
            return MAIN_FILE_CHECK_FAILED;
        }
        std::memcpy(buffer, gServer.data, result->DataSize);
    }
    return MAIN_FILE_CHECK_DONE;
}
