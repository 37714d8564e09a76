/*
 * Carries out one action requested by another node and returns 0 or an error number.
 * RunMainDataAction looks up the requester's access and the current mode, then dispatches on the
 * action; setSymbol handles the status flags. Access is granted by one action and demanded by
 * later ones, so a node sets its access mode before it asks for a life or fault reset. Where both
 * count, access is checked before mode.
 */
#include "MainClass/Base/MainDataAction.h"

#include <cstring>

#include "MainData/MainData.h"
#include "MainSystem/MainEvent.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainStatus.h"
#include "MainSystem/MainSystem.h"

namespace {

enum : uint8_t {
    kErrorInternal = 5,
    kErrorAccess = 8,
    kErrorStorage = 9,
    kErrorToken = 15,
    kErrorSymbol = 16,
    kErrorMode = 24,
    kErrorAction = 25,
    kErrorRequest = 26,
    kErrorOther = 27,
};

enum : uint16_t {
    kButtonStandby = 7296,
    kButtonSetup = 7298,
    kButtonService = 7332,
    kStateNone = 6912,
    kStateClear = 6923,
    kStateSet = 6933,
    kStateToggle = 6952,
};

// Applies a set, clear or toggle to the status flag behind a button. The button is resolved first,
// so an unknown one gives kErrorSymbol whatever the state.
uint8_t setSymbol(uint16_t button, uint32_t state) {
    uint16_t flag;
    switch (button) {
        case kButtonStandby:
            flag = MAIN_STATUS_FLAG_STANDBY;
            break;
        case kButtonSetup:
            flag = MAIN_STATUS_FLAG_SETUP;
            break;
        case kButtonService:
            flag = MAIN_STATUS_FLAG_SERVICE;
            break;
        default:
            return kErrorSymbol;
    }
    switch (state) {
        case kStateSet:
            SetMainStatusFlag(flag);
            return 0;
        case kStateClear:
            ClearMainStatusFlag(flag);
            return 0;
        case kStateToggle:
            if (MainStatusFlagIsSet(flag)) {
                ClearMainStatusFlag(flag);
            } else {
                SetMainStatusFlag(flag);
            }
            return 0;
        case kStateNone:
            // This state changes no flag; it counts as success for the service button and as a bad
            // request for the other two.
            return button == kButtonService ? 0 : kErrorRequest;
        default:
            return kErrorRequest;
    }
}

}  // namespace

uint8_t RunMainDataAction(uint32_t* taskResult, uint16_t action, uint16_t argument1, uint32_t argument2,
                          uint8_t requester) {
    // Written before the action is judged, so a refused action also reports 1 here; only the
    // return value tells success from failure.
    if (taskResult != nullptr) {
        *taskResult = 1;
    }
    // A requester without a node address (255) holds no access of its own: it must not act with
    // whatever access another node was granted.
    const uint16_t access = requester == 255 ? uint16_t{ADS_ACCESS_NONE} : GetMainSystemAccessID(requester);
    const bool service = GetMainModeIndex() == MAIN_MODE_SERVICE;
    switch (action) {
        case ADS_ACT_NONE:
        case ADS_ACT_SYNC:
            return 0;
        case ADS_ACT_SET_ACCESS_MODE:
            // 448 to 511 pass. A number outside that range returns before the setter is called, so
            // the requester's present access stays as it was.
            if (argument1 < 448 || argument1 > ADS_ACCESS_MAX) {
                return kErrorOther;
            }
            SetMainSystemAccessID(requester, argument1);
            return 0;
        case ADS_ACT_RESET_LIFE:
            if (access != ADS_ACCESS_LIFE) {
                return kErrorAccess;
            }
            // Copies the running counters into the delta table and leaves the counters themselves
            // alone. The size is the destination's, so the source table must be at least as large.
            std::memcpy(MainDataLifeDeltaTable, MainDataLifeCounterTable, sizeof(MainDataLifeDeltaTable));
            return 0;
        case ADS_ACT_RESET_FAULT:
            if (access != ADS_ACCESS_FAULT) {
                return kErrorAccess;
            }
            ClearAllMainEventFaults();
            return 0;
        case ADS_ACT_SET_TOKEN:
            return kErrorToken;
        case ADS_ACT_SET_SYMBOL:
            return setSymbol(argument1, argument2);
        case ADS_ACT_RESET_SYSTEM:
            if (access != ADS_ACCESS_SERVICE) {
                return kErrorAccess;
            }
            return service ? kErrorInternal : kErrorMode;
        case ADS_ACT_START_BOOT_LOADER:
            if (access != ADS_ACCESS_BOOT_LOADER) {
                return kErrorAccess;
            }
            return service ? kErrorStorage : kErrorMode;
        default:
            return kErrorAction;
    }
}
