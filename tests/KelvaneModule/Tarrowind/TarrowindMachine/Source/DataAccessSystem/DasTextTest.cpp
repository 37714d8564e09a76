#include <gtest/gtest.h>

#include <string>

#include "DataAccessSystem/DasText.h"

namespace {

TEST(DasText, ClassNames) {
    struct Case {
        uint8_t nodeClass;
        const char* name;
    } cases[] = {
        {0, "None"},      {47, "Kelvane"}, {59, "Dravel Module"}, {5, "Type #5"},
        {58, "Type #58"}, {60, "Unknown"}, {255, "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodeClass);
        EXPECT_EQ(std::string(GetDasClassText(c.nodeClass)), c.name);
    }
}

}  // namespace
