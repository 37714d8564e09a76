#pragma once
// The error state of KelvaneModule's machine shim, with a fixed text per code; published on
// "api_error" as a ShimErrorMessage.

#include <cstdint>
#include <string>

namespace Kelvane {
class ShimErrorMessage;
}

class ShimError {
  public:
    enum class ErrorCode : uint16_t {
        SHIM_ERROR_ERROR_CODE_MIN = 0,
        SHIM_ERROR_ERROR_CODE_NO_ERROR = 0,
        SHIM_ERROR_ERROR_CODE_KELVANE_IS_UPDATING = 1,
        SHIM_ERROR_ERROR_CODE_KELVANE_IS_DONE_UPDATING = 2,
        SHIM_ERROR_ERROR_CODE_TRIGGER_PULLED_DURING_SLOT_ACTION = 3,
        SHIM_ERROR_ERROR_CODE_SIZE = 4,
    };

    void SetErrorCode(ErrorCode code) { errorCode = code; }
    ErrorCode GetErrorCode() const { return errorCode; }

    // The text of the code; every value from SIZE up reads "No shim Error." (lower-case s, as
    // the peers have always shown it).
    static std::string GetErrorString(ErrorCode code);

    // Fills the message's code and text from the error.
    static void Convert(const ShimError& error, Kelvane::ShimErrorMessage& message);
    // Takes the code from the low 16 bits of the message's code.
    static void Convert(Kelvane::ShimErrorMessage& message, ShimError& error);

    ErrorCode errorCode = ErrorCode::SHIM_ERROR_ERROR_CODE_NO_ERROR;
};
