/*
 * Loads one named file from a storage medium into a caller's buffer, as a state machine that
 * PeriodicMainDataClassFileTask advances. It waits for a medium in ready mode, gives it
 * MD_FILE_DELAY_1MS, queues the load and then polls FileResult. SetMainDataClassFileApi stores the
 * target, and ApiChanged carries a new one over to the state that starts the next fetch. The
 * buffer and size pointers are kept, not copied from, so they must stay valid while they are set.
 */
#include "MainClass/MainClassFile.h"

#include <cstring>

#include "MainData/MainData.h"
#include "MainFile/MainFile.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainStatus.h"

MAIN_DATA_CLASS_FILE_T MainDataClassFileData;

namespace {

constexpr uint8_t kSystemClassLast = 24;

MAIN_DATA_CLASS_FILE_T& f = MainDataClassFileData;

// A name counts as set when its first character is printable and not a blank; the destination must
// be complete as well.
bool apiIsSet(void) {
    return static_cast<uint8_t>(f.ApiFileName[0]) > 32 && static_cast<uint8_t>(f.ApiFileName[0]) < 127 &&
           f.ApiFileBuffer != nullptr && f.ApiFileSize != nullptr && f.ApiFileSizeMax != 0;
}

void setSize(uint32_t size) {
    if (f.ApiFileSize != nullptr) {
        *f.ApiFileSize = size;
    }
}

}  // namespace

void InitializeMainDataClassFile(void) {
    std::memset(&f, 0, sizeof(f));
    f.State = MD_FILE_STATE_RESET;
}

void SetMainDataClassFileApi(const char* name, uint8_t* buffer, uint32_t* size, uint32_t capacity) {
    // This must be compared before the fields are overwritten. Naming the same file with the same
    // destination again changes nothing and causes no new fetch.
    const bool changed = buffer != f.ApiFileBuffer || size != f.ApiFileSize || capacity != f.ApiFileSizeMax ||
                         std::strncmp(name != nullptr ? name : "", f.ApiFileName, MD_FILE_NAME_SIZE) != 0;
    std::memset(f.ApiFileName, 0, sizeof(f.ApiFileName));
    if (name != nullptr) {
        std::strncpy(f.ApiFileName, name, MD_FILE_NAME_SIZE - 1);
    }
    f.ApiFileBuffer = buffer;
    f.ApiFileSize = size;
    f.ApiFileSizeMax = capacity;
    if (changed) {
        f.ApiChanged = 1;
    }
    // Only the idle state after a fetch is restarted here. In the other states the request stays
    // in ApiChanged until the load starts or the task reaches that idle state.
    if (f.ApiChanged != 0 && f.State == MD_FILE_STATE_MEDIA_PRESENT_IDLE) {
        f.ApiChanged = 0;
        f.State = MD_FILE_STATE_MEDIA_PRESENT;
        f.Timer1ms = MD_FILE_DELAY_1MS;
    }
}

void PeriodicMainDataClassFileTask(uint16_t elapsed1ms) {
    f.Timer1ms = f.Timer1ms > elapsed1ms ? static_cast<uint16_t>(f.Timer1ms - elapsed1ms) : 0;
    UpdateMainFileMediaFlags();
    const uint8_t media = GetMainFileMedia();
    const bool present = (media & AD_SYS_MEDIA_PRESENT) != 0;
    // The update flag follows the medium on every pass, whatever state the fetch is in.
    if (present && (media & AD_SYS_MEDIA_BOOT) != 0) {
        SetMainStatusFlag(MAIN_STATUS_FLAG_UPDATE);
    } else {
        ClearMainStatusFlag(MAIN_STATUS_FLAG_UPDATE);
    }
    const MAIN_MODE_ENUM mode = GetMainModeIndex();
    // The wait state is left out because the queued load still refers to FileResult and
    // LoadedSize. Its result is awaited first, and a later pass then returns to idle and reports
    // size 0.
    if (f.State >= MD_FILE_STATE_MEDIA_PRESENT && f.State != MD_FILE_STATE_API_FILE_WAIT && !present) {
        f.State = MD_FILE_STATE_IDLE;
        setSize(0);
        return;
    }
    switch (f.State) {
        case MD_FILE_STATE_RESET: {
            const uint8_t systemClass = MainNetworkData[0].SystemClass;
            // Nothing starts until the first network entry has a class from 1 to 24 and the mode
            // is beyond MAIN_MODE_SYSTEM.
            if (systemClass >= 1 && systemClass <= kSystemClassLast && mode > MAIN_MODE_SYSTEM) {
                SetMainDataSystemUpdate(0, 0);
                f.State = MD_FILE_STATE_IDLE;
                f.Timer1ms = MD_FILE_DELAY_1MS;
            }
            break;
        }
        case MD_FILE_STATE_IDLE:
            // Ready mode is required only to begin; a fetch under way does not check the mode
            // again.
            if (mode == MAIN_MODE_READY && present) {
                f.State = MD_FILE_STATE_MEDIA_PRESENT;
                f.Timer1ms = MD_FILE_DELAY_1MS;
            }
            break;
        case MD_FILE_STATE_MEDIA_PRESENT:
            if (f.Timer1ms == 0) {
                f.State = MD_FILE_STATE_API_FILE_LOAD;
            }
            break;
        case MD_FILE_STATE_API_FILE_LOAD:
            // Without a complete target the fetch counts as done, and the machine rests until a
            // new target is set or the medium goes away.
            if (!apiIsSet()) {
                f.ApiChanged = 0;
                f.State = MD_FILE_STATE_API_FILE_DONE;
                break;
            }
            if (!MainFileIsReady()) {
                // The file engine is busy with another transfer: giving up here would leave the
                // identity file unread until the medium comes again.
                f.State = MD_FILE_STATE_MEDIA_PRESENT;
                f.Timer1ms = MD_FILE_DELAY_1MS;
                break;
            }
            f.ApiChanged = 0;
            f.LoadedSize = 0;
            // The caller sees size 0 until the load has succeeded, since the count goes to
            // LoadedSize first. A partly filled buffer is therefore never announced as content.
            setSize(0);
            if (QueueMainFile(&f.FileResult, MF_STATE_LOAD_FILE, f.ApiFileName) != 0) {
                SetMainFileLoadBlock(&f.FileResult, f.ApiFileBuffer, &f.LoadedSize, f.ApiFileSizeMax);
            }
            f.State = MD_FILE_STATE_API_FILE_WAIT;
            break;
        case MD_FILE_STATE_API_FILE_WAIT:
            if (f.FileResult == 1) {
                // The reported size never exceeds the buffer: a count of 5000 with a capacity of
                // 4096 is reported as 4096.
                setSize(f.LoadedSize < f.ApiFileSizeMax ? f.LoadedSize : f.ApiFileSizeMax);
            } else if (f.FileResult == 0) {
                setSize(0);
            } else {
                break;
            }
            f.State = MD_FILE_STATE_API_FILE_DONE;
            break;
        case MD_FILE_STATE_API_FILE_DONE:
            f.State = MD_FILE_STATE_MEDIA_PRESENT_IDLE;
            break;
        case MD_FILE_STATE_MEDIA_PRESENT_IDLE:
            // A file named while the last fetch was under way is fetched now.
            if (f.ApiChanged != 0) {
                f.ApiChanged = 0;
                f.State = MD_FILE_STATE_MEDIA_PRESENT;
                f.Timer1ms = MD_FILE_DELAY_1MS;
            }
            break;
        default:
            f.State = MD_FILE_STATE_RESET;
            break;
    }
}
