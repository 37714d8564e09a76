/*
 * Carries a ShimError to and from its message; the text is derived from the code when writing and
 * ignored when reading.
 */
#include "Common/MemorySlots/ShimError.h"
#include "EventTypes/MemorySlotTypes.h"

void ShimError::Convert(const ShimError& error, Kelvane::ShimErrorMessage& message) {
    message.set_ErrorCode(static_cast<uint32_t>(error.errorCode));
    message.set_ErrorString(GetErrorString(error.errorCode));
}

void ShimError::Convert(Kelvane::ShimErrorMessage& message, ShimError& error) {
    // 0x10003 becomes 3; a result without an enumerator, such as 9, is kept as it is.
    error.errorCode = static_cast<ErrorCode>(message.get_ErrorCode() & 0xFFFF);
}
