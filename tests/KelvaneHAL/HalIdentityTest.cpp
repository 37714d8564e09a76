/*
 * Reads an identity file written anew for each case and checks the result code, the values filled
 * in and the critical log line. A file that can't be opened and one that can't be fully parsed
 * give different codes and texts.
 */
#include "HalIdentity.h"

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TempDir.h"

namespace {

using Kelvane::test::LogCapture;
using Kelvane::test::TempDir;
using Kelvane::test::writeFile;

TEST(HalIdentity, ReadsEveryKeyOrSaysWhatFailed) {
    TempDir dir;
    LogCapture log;
    const std::string path = dir.file("identity.config");
    const std::string full =
        R"({"serialNumber":"SN-1","machineType":"T400","hardwareRevisionNumber":2,"firmwareImageType":3,)"
        R"("revisionNumber":4})";
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        int result;
        const char* logged;
    };
    // Bytes behind the closing brace must not spoil the parse. The string is a named variable
    // because the cases keep a bare pointer into it; a temporary would leave that pointer
    // dangling.
    const std::string erased = full + "\xFF\xFF garbage";
    const std::vector<Case> cases = {
        {"complete", full.c_str(), 0, nullptr},
        {"erased flash after the text", erased.c_str(), 0, nullptr},
        {"missing revisionNumber",
         R"({"serialNumber":"SN-1","machineType":"T400","hardwareRevisionNumber":2,"firmwareImageType":3})", -1,
         "Some or all parts of the identity were not parsed from ('"},
        {"not JSON", "serial=SN-1", -1, "Some or all parts of the identity were not parsed from ('"},
        {"no file", nullptr, -22, "Could not open the identity file ('"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's file, so the case with null content finds none.
        std::remove(path.c_str());
        if (c.content != nullptr) {
            ASSERT_TRUE(writeFile(path, c.content));
        }
        // A new object per case, so values read by an earlier case can't satisfy the checks.
        Kelvane::HALInfo identity;
        EXPECT_EQ(GetIdentityData(path, identity), c.result);
        if (c.result == 0) {
            EXPECT_EQ(identity.get_serialNumber(), "SN-1");
            EXPECT_EQ(identity.get_revisionNumber(), 4);
        } else {
            // The table holds the text up to the opening quote; the path and the closing part are
            // added here, since the temporary folder is known only at run time.
            EXPECT_TRUE(log.contains(std::string("[critical] ") + c.logged + path + "')!")) << log.text();
        }
    }
}

}  // namespace
