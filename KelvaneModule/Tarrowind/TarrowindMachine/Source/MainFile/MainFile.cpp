/*
 * Runs one file task at a time, a size check or the load of a whole file, against a medium reached
 * through queued requests. QueueMainFile takes the task and sets the first state,
 * SetMainFileLoadBlock then hands over the buffer for a load, and UpdateMainFile steps the state
 * machine, each request state being followed by one that waits for its reply. PeriodicMainFileTask
 * must run as well, since it counts down the pause after a busy answer. The caller learns the end
 * from its own result word: 1 for done, 0 for failed. All of this shares MainFileData, which
 * InitializeMainFile must set up first.
 */
#include "MainFile/MainFile.h"

#include <cstring>

#include "MainData/MainData.h"
#include "MainFile/MainFileSystem.h"
#include "MainFile/MainSystemFile.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainSystem.h"

MAIN_FILE_DATA_T MainFileData;

namespace {

constexpr uint8_t kBootStateDone = 128;
// Pause before an open is tried again after a busy answer; a busy read waits ten times as long.
constexpr uint32_t kOpenRetry1ms = 1000;
constexpr uint32_t kReadRetry1ms = 10000;
constexpr uint8_t kStateChangesPerUpdate = 4;

MAIN_FILE_DATA_T& d = MainFileData;

// These three judge the flags as last stored and do not refresh them; call
// UpdateMainFileMediaFlags first where the present moment matters.
bool present(void) { return (d.MediaFlags & AD_SYS_MEDIA_PRESENT) != 0; }
bool inUse(void) { return (d.MediaFlags & AD_SYS_MEDIA_IN_USE) != 0; }
bool usable(void) { return present() && !inUse(); }

// Handle 0 stands for no open file: the error state then sends no close, and the progress reads 0.
void clearOpenFile(void) {
    d.OpenFileHandle = 0;
    d.OpenFileOffset = 0;
    d.OpenFileSize = 0;
}

// Queues a request to the medium; the state moves to `queued` once it is accepted, to ERROR when
// it is refused, and stays while the command client is busy.
void request(uint16_t action, uint16_t dataSize, uint32_t handle, uint32_t offset, const uint8_t* data,
             uint16_t size, uint8_t queued) {
    d.FileRequest = AD_SYS_FILE_REQUEST_T{action, dataSize, handle, offset};
    // Link in the high byte, node in the low one: link 1 and node 5 give 0x0105.
    const uint16_t server = static_cast<uint16_t>((d.NetworkLink << 8) | d.MediaNode);
    const uint32_t sequence = QueueMainSystemFile(server, &d.FileRequest, data, size);
    // The returned number has three meanings: 0 is a busy client, values up to
    // MAIN_FILE_SEQUENCE_REFUSED_MAX are refusals, and anything above is the sequence to ask for
    // later. On 0 the state stays, so the next update sends the request again.
    if (sequence > MAIN_FILE_SEQUENCE_REFUSED_MAX) {
        d.FileSequence = sequence;
        d.State = queued;
    } else if (sequence != 0) {
        d.State = MF_STATE_ERROR;
    }
}

// The outcome of the request in flight: true once it has one (done or failed, in FileResult).
bool outcome(uint8_t* code, uint8_t* buffer, uint16_t bufferSize) {
    // Cleared first because the callers read ErrorCode after a failure too, and one left from an
    // earlier request could pass for a busy answer.
    d.FileResult = AD_SYS_FILE_RESULT_T{};
    *code = CheckMainSystemFile(d.FileSequence, &d.FileResult, buffer, bufferSize);
    return *code != MAIN_FILE_CHECK_PENDING;
}

// Starts a check or a load. A missing medium fails the task, while a running pause or a medium in
// use just leaves the state as it is, to be tried on the next update.
void open(uint16_t mode, uint8_t queued) {
    UpdateMainFileMediaFlags();
    if (!present()) {
        d.State = MF_STATE_ERROR;
        return;
    }
    if (d.FileTimer1ms != 0 || inUse()) {
        return;
    }
    // An open has no handle yet, so that place in the request carries the mode, and the path goes
    // along as data.
    request(ADS_FILE_ACTION_OPEN, d.PathSize, mode, 0, d.Path, d.PathSize, queued);
}

void finish(uint32_t value) {
    if (d.TaskResult != nullptr) {
        *d.TaskResult = value;
    }
}

// Places a block read at `ReadOffset` into the load buffer; bytes past the maximum are dropped.
void placeBlock(void) {
    // 64-bit sums, so that an offset near the top of the 32-bit range cannot wrap and pass the
    // limit. With a maximum of 1000, a block of 20 bytes at offset 990 ends at 1010 and has 10
    // bytes copied.
    const uint64_t start = d.ReadOffset;
    const uint64_t end = start + d.DataBlockSize;
    const uint64_t limit = end < d.LoadFileSizeMax ? end : d.LoadFileSizeMax;
    if (limit > start) {
        std::memcpy(d.LoadFileBuffer + start, d.DataBlock, static_cast<size_t>(limit - start));
    }
    // The offset already counts this block, so this holds after the last one. Until then the
    // caller's size word is left alone.
    if (d.OpenFileOffset >= d.OpenFileSize) {
        *d.LoadFileSize = d.OpenFileOffset < d.LoadFileSizeMax ? d.OpenFileOffset : d.LoadFileSizeMax;
    }
}

// Does the work of one state and makes at most one move. A state that has to wait returns without
// a change, which tells UpdateMainFile to stop.
void step(void) {
    uint8_t code = 0;
    switch (d.State) {
        case MF_STATE_NONE:
            break;
        case MF_STATE_CHECK_FILE:
        case MF_STATE_CHECK_RETRY:
            open(ADS_FILE_MODE_SIZE, MF_STATE_CHECK_WAIT);
            break;
        case MF_STATE_CHECK_WAIT:
            if (!outcome(&code, nullptr, 0)) {
                break;
            }
            // A file of size 0 fails the check like a missing one. The check keeps no handle, so
            // it ends without a close.
            if (code == MAIN_FILE_CHECK_DONE && d.FileResult.FileSize > 0) {
                d.State = MF_STATE_DONE;
            } else if (d.FileResult.ErrorCode == AD_SYS_ERROR_BUSY && present()) {
                d.State = MF_STATE_CHECK_RETRY;
                d.FileTimer1ms = kOpenRetry1ms;
                d.BusyResultCount++;
            } else {
                d.State = MF_STATE_ERROR;
            }
            break;
        case MF_STATE_LOAD_FILE:
        case MF_STATE_LOAD_OPEN_RETRY:
            d.ValidatingFile = false;
            d.TextLineNumber = 0;
            d.TextLineSize = 0;
            open(ADS_FILE_MODE_READ, MF_STATE_LOAD_OPEN_WAIT);
            break;
        case MF_STATE_LOAD_OPEN_WAIT:
            if (!outcome(&code, nullptr, 0)) {
                break;
            }
            if (code == MAIN_FILE_CHECK_DONE) {
                // From here on a file is open on the medium, and a non-zero handle makes the error
                // state close it.
                d.OpenFileHandle = d.FileResult.FileHandle;
                d.OpenFileOffset = d.FileResult.FileOffset;
                d.OpenFileSize = d.FileResult.FileSize;
                d.OpenFileMode = ADS_FILE_MODE_READ;
                d.State = MF_STATE_LOAD_READ;
            } else if (d.FileResult.ErrorCode == AD_SYS_ERROR_BUSY && present()) {
                d.State = MF_STATE_LOAD_OPEN_RETRY;
                d.FileTimer1ms = kOpenRetry1ms;
                d.BusyResultCount++;
            } else {
                d.State = MF_STATE_ERROR;
            }
            break;
        case MF_STATE_LOAD_READ: {
            // Reached after the open and after each block, so this one test ends the load and also
            // takes an empty file straight to the close.
            if (d.OpenFileOffset >= d.OpenFileSize) {
                d.State = MF_STATE_CLOSE;
                break;
            }
            UpdateMainFileMediaFlags();
            if (!present()) {
                d.State = MF_STATE_ERROR;
                break;
            }
            if (d.FileTimer1ms != 0) {
                break;
            }
            const uint32_t left = d.OpenFileSize - d.OpenFileOffset;
            const uint16_t count =
                static_cast<uint16_t>(left < MAIN_FILE_BLOCK_SIZE ? left : MAIN_FILE_BLOCK_SIZE);
            // Kept apart from OpenFileOffset, which moves on with the reply: the reply is checked
            // against this offset and the block is placed at it.
            d.ReadOffset = d.OpenFileOffset;
            d.DataBlockSize = count;
            request(ADS_FILE_ACTION_READ, count, d.OpenFileHandle, d.OpenFileOffset, nullptr, 0,
                    MF_STATE_LOAD_READ_WAIT);
            break;
        }
        case MF_STATE_LOAD_READ_WAIT:
            if (!outcome(&code, d.DataBlock, sizeof(d.DataBlock))) {
                break;
            }
            // The block must be the one asked for and end where the server says the file
            // position now is; anything else would place bytes wrongly or never finish.
            if (code == MAIN_FILE_CHECK_DONE && d.FileResult.DataSize == d.DataBlockSize &&
                static_cast<uint64_t>(d.FileResult.FileOffset) ==
                    static_cast<uint64_t>(d.ReadOffset) + d.DataBlockSize) {
                d.OpenFileOffset = d.FileResult.FileOffset;
                // The size is taken anew from each reply, so the end test follows what the server
                // last reported.
                d.OpenFileSize = d.FileResult.FileSize;
                d.State = MF_STATE_LOAD_READ_BLOCK;
            } else if (d.FileResult.ErrorCode == AD_SYS_ERROR_BUSY) {
                // The offset has not moved, so the same block is asked for again after the pause.
                // Whether the medium is still present is checked there.
                d.State = MF_STATE_LOAD_READ;
                d.FileTimer1ms = kReadRetry1ms;
                d.BusyResultCount++;
            } else {
                d.State = MF_STATE_ERROR;
            }
            break;
        case MF_STATE_LOAD_READ_BLOCK:
            // The buffer arrives by a separate call after queuing, so it is checked before the
            // first byte is written. A file larger than the buffer fails here instead of being
            // cut.
            if (d.LoadFileBuffer == nullptr || d.LoadFileSize == nullptr ||
                d.OpenFileSize > d.LoadFileSizeMax) {
                d.State = MF_STATE_ERROR;
                break;
            }
            placeBlock();
            d.State = MF_STATE_LOAD_READ;
            break;
        case MF_STATE_CLOSE:
            request(ADS_FILE_ACTION_CLOSE, 0, d.OpenFileHandle, d.OpenFileOffset, nullptr, 0,
                    MF_STATE_CLOSE_WAIT);
            if (d.State == MF_STATE_ERROR) {
                // With the handle gone, the error state does not try the refused close again.
                clearOpenFile();
            }
            break;
        case MF_STATE_CLOSE_WAIT:
            if (!outcome(&code, nullptr, 0)) {
                break;
            }
            // Forgotten whether the close worked or not, so it is sent once.
            clearOpenFile();
            d.State = code == MAIN_FILE_CHECK_DONE ? MF_STATE_DONE : MF_STATE_ERROR;
            break;
        case MF_STATE_DONE:
            // A close that follows a failure ends the task as failed.
            finish(d.ErrorCleanup ? 0 : 1);
            d.ErrorCleanup = false;
            d.TaskResult = nullptr;
            d.State = MF_STATE_NONE;
            break;
        case MF_STATE_ERROR:
            // The caller sees the failure at once, though the task may go on to close the file.
            // Until that ends, QueueMainFile takes no new request.
            finish(0);
            UpdateMainFileMediaFlags();
            // A medium that went away takes its open file with it: a close would only wait out
            // six unanswered sends and keep the client from the next request.
            if (d.OpenFileHandle != 0 && !d.ErrorCleanup && present()) {
                // Allows one closing attempt per failure: if that fails as well, the next pass
                // takes the other branch and ends the task.
                d.ErrorCleanup = true;
                d.State = MF_STATE_CLOSE;
            } else {
                clearOpenFile();
                d.ErrorCleanup = false;
                d.TaskResult = nullptr;
                d.State = MF_STATE_NONE;
            }
            break;
        default:
            // An unknown state ends as a failed task, so the caller still gets its answer.
            d.State = MF_STATE_ERROR;
            break;
    }
}

}  // namespace

void InitializeMainFile(void) {
    std::memset(&MainFileData, 0, sizeof(MainFileData));
    d.State = MF_STATE_NONE;
    d.LastState = MF_STATE_NONE;
    d.OpenFileMode = ADS_FILE_MODE_NONE;
    d.NetworkLink = 0;
    d.MediaNode = AN_NODE_NONE;
    InitializeMainFileSystem();
}

// Several moves in one call save waiting for the next one between states that need no reply. After
// the last block four are used: LOAD_READ_WAIT, LOAD_READ_BLOCK, LOAD_READ, CLOSE, and the task
// rests in CLOSE_WAIT. An unchanged state ends the loop early.
void UpdateMainFile(void) {
    for (uint8_t i = 0; i < kStateChangesPerUpdate; i++) {
        const uint8_t before = d.State;
        step();
        d.LastState = before;
        if (d.State == before) {
            break;
        }
    }
    UpdateMainFileSystem();
}

void PeriodicMainFileTask(uint16_t elapsed1ms) {
    // Stops at 0 instead of wrapping: 5 left and 10 elapsed give 0.
    d.FileTimer1ms = d.FileTimer1ms > elapsed1ms ? d.FileTimer1ms - elapsed1ms : 0;
}

// Chooses the medium to use and stores its node and flags together. A boot medium at node 0 comes
// first, then this node's own, then whatever the network reports. A link out of range is read as
// link 0.
void UpdateMainFileMediaFlags(void) {
    const uint8_t link = d.NetworkLink < MAIN_NETWORK_LINK_COUNT ? d.NetworkLink : 0;
    const uint16_t pair = MainNetworkData[link].MediaFlagsNodePair;
    const uint8_t node = static_cast<uint8_t>(pair & 0xFF);
    uint8_t flags = static_cast<uint8_t>(pair >> 8);
    // The boot flag counts for node 0 alone; from another node it is dropped, which lets the own
    // medium go first.
    if (node != 0) {
        flags = static_cast<uint8_t>(flags & ~AD_SYS_MEDIA_BOOT);
    }
    if ((flags & AD_SYS_MEDIA_BOOT) != 0) {
        // The boot medium counts as in use unless the lock carries this node's ID on the link.
        if (MainNetworkData[link].LockNodeID != GetMainSystemLinkNodeID(link)) {
            flags = static_cast<uint8_t>(flags | AD_SYS_MEDIA_IN_USE);
        }
        d.MediaNode = node;
        d.MediaFlags = flags;
    } else if (MainFileSystemMediumIsPresent()) {
        d.MediaNode = GetMainSystemLinkNodeID(link);
        d.MediaFlags = GetMainFileSystemMediaFlags();
    } else {
        d.MediaNode = node;
        d.MediaFlags = flags;
    }
}

// Returns 1 when the task is taken. The word then holds the action until the task writes 1 or 0,
// so it must stay valid that long. A null word is allowed, but such a load cannot be given a
// buffer, as SetMainFileLoadBlock knows the task by its word.
uint8_t QueueMainFile(uint32_t* taskResult, uint8_t action, const char* path) {
    if (taskResult != nullptr && taskResult == d.TaskResult && d.State != MF_STATE_NONE) {
        return 0;  // the word belongs to the request under way
    }
    if (taskResult != nullptr) {
        *taskResult = action;
    }
    UpdateMainFileMediaFlags();
    const uint8_t link = d.NetworkLink;
    // The action becomes the state as it is, so just the two starting states pass. The cast keeps
    // a first character of 128 or more from counting as negative.
    const bool accepted = path != nullptr && static_cast<uint8_t>(path[0]) > 32 && d.State == MF_STATE_NONE &&
                          link < MAIN_NETWORK_LINK_COUNT &&
                          MainNetworkData[link].SystemNodeCount > d.MediaNode && usable() &&
                          (action == MF_STATE_CHECK_FILE || action == MF_STATE_LOAD_FILE);
    if (!accepted) {
        // A refusal must not leave the action in the word: the caller would wait for ever.
        if (taskResult != nullptr) {
            *taskResult = 0;
        }
        return 0;
    }
    // A longer path is cut to MAIN_FILE_BLOCK_SIZE bytes. The length is sent with it, so no
    // terminator is needed.
    const size_t length = strnlen(path, MAIN_FILE_BLOCK_SIZE);
    std::memset(d.Path, 0, sizeof(d.Path));
    std::memcpy(d.Path, path, length);
    d.PathSize = static_cast<uint16_t>(length);
    d.TaskResult = taskResult;
    d.TaskAction = action;
    d.ErrorCleanup = false;
    // Drops the buffer of the task before, so that a load cannot write into memory its caller has
    // taken back.
    d.LoadFileBuffer = nullptr;
    d.LoadFileSize = nullptr;
    d.LoadFileSizeMax = 0;
    d.OpenFileMode = ADS_FILE_MODE_READ;
    d.FileTimer1ms = 0;
    clearOpenFile();
    d.State = action;
    return 1;
}

// Call it after QueueMainFile has accepted a load and before its first block arrives. A word that
// is not the current task's is ignored, so a late caller cannot redirect another's load.
void SetMainFileLoadBlock(uint32_t* taskResult, uint8_t* buffer, uint32_t* size, uint32_t maximum) {
    if (taskResult == nullptr || taskResult != d.TaskResult) {
        return;
    }
    d.LoadFileBuffer = buffer;
    d.LoadFileSize = size;
    d.LoadFileSizeMax = maximum;
}

// Not the opposite of MainFileIsBusy: with no task and no usable medium, both are false.
bool MainFileIsReady(void) {
    UpdateMainFileMediaFlags();
    return d.State == MF_STATE_NONE && usable();
}

bool MainFileIsBusy(void) { return d.State != MF_STATE_NONE; }

uint8_t GetMainFileMedia(void) { return d.MediaFlags; }

uint8_t GetMainFileNetworkLink(void) { return d.NetworkLink; }

uint8_t GetMainFileMediaNode(void) { return d.MediaNode; }

bool SetMainFileNetworkLink(uint8_t link) {
    // Requests are addressed with the link at the time they are sent, so a change during a task
    // would send its reads and its close elsewhere.
    if (link >= MAIN_NETWORK_LINK_COUNT || d.State != MF_STATE_NONE) {
        return false;
    }
    d.NetworkLink = link;
    return true;
}

uint8_t GetMainFileBootState(void) { return kBootStateDone; }

void ResetMainFileIteration(void) {
    d.TextLineNumber = 0;
    d.TextLineSize = 0;
}

uint16_t GetMainFileProgressQ16(bool split) {
    uint32_t offset = d.OpenFileOffset;
    uint32_t size = d.OpenFileSize;
    uint32_t value = 0;
    if (d.OpenFileHandle != 0 && size != 0) {
        if (offset >= size) {
            value = 65535;
        } else {
            // Halving both keeps their ratio and holds 65535 x offset within 32 bits: 150000 of
            // 200000 becomes 37500 of 50000.
            while (size > 65534) {
                size >>= 1;
                offset >>= 1;
            }
            // Rounded to the nearest, and the divisor of size + 1 keeps an unfinished file below
            // 65535. Offset 50 of 100 gives (3276750 + 50) / 101 = 32443.
            value = (65535u * offset + (size + 1) / 2) / (size + 1);
        }
    }
    // Splits the scale in two: validating fills 0 to 32767 and loading the part above. The 32443
    // of a half-loaded file becomes 16221 + 32767 = 48988, and a full load ends at 65534.
    if (split) {
        value >>= 1;
        if (!d.ValidatingFile) {
            value += 32767;
        }
    }
    return static_cast<uint16_t>(value);
}
