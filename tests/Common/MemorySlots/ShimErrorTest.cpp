/*
 * Pins the text that ShimError gives for a code, known or unknown, and the code that a new object
 * holds until one is set.
 */
#include <gtest/gtest.h>

#include "Common/MemorySlots/ShimError.h"

namespace {

using Code = ShimError::ErrorCode;

TEST(ShimError, TextOfEveryCode) {
    struct Case {
        uint16_t code;
        const char* text;
    };
    // Codes 4, 9 and 65535 get the fallback text, which differs from the text of code 0 only in
    // the case of one letter.
    const Case cases[] = {
        {0, "No Shim Error."},
        {1, "Shim Error - Kelvane is updating."},
        {2, "Shim Error - Kelvane is done updating."},
        {3, "Shim Error - Trigger pulled during slot action."},
        {4, "No shim Error."},
        {9, "No shim Error."},
        {65535, "No shim Error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ShimError::GetErrorString(static_cast<Code>(c.code)), c.text);
    }
    ShimError error;
    EXPECT_EQ(error.GetErrorCode(), Code::SHIM_ERROR_ERROR_CODE_NO_ERROR);
    error.SetErrorCode(Code::SHIM_ERROR_ERROR_CODE_KELVANE_IS_UPDATING);
    EXPECT_EQ(error.GetErrorCode(), Code::SHIM_ERROR_ERROR_CODE_KELVANE_IS_UPDATING);
}

}  // namespace
