/*
 * Maps a shim error code to its fixed English text.
 */
#include "Common/MemorySlots/ShimError.h"

std::string ShimError::GetErrorString(ErrorCode code) {
    switch (code) {
        // MIN has the same value, 0, so this label covers both; a second label for MIN would not
        // compile.
        case ErrorCode::SHIM_ERROR_ERROR_CODE_NO_ERROR:
            return "No Shim Error.";
        case ErrorCode::SHIM_ERROR_ERROR_CODE_KELVANE_IS_UPDATING:
            return "Shim Error - Kelvane is updating.";
        case ErrorCode::SHIM_ERROR_ERROR_CODE_KELVANE_IS_DONE_UPDATING:
            return "Shim Error - Kelvane is done updating.";
        case ErrorCode::SHIM_ERROR_ERROR_CODE_TRIGGER_PULLED_DURING_SLOT_ACTION:
            return "Shim Error - Trigger pulled during slot action.";
        default:
            return "No shim Error.";
    }
}
