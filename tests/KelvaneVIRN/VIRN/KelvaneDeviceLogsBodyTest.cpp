// The device-logs body uploads a whole file as base64.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "CloudBodyTestSupport.h"
#include "KelvaneDeviceLogsBody.h"
#include "TempDir.h"
#include "Utils/Base64.h"

namespace {

using Kelvane::Kelvane_DeviceLogsBody;
using Kelvane::test::TempDir;
using Kelvane::test::writeFile;
using KelvaneVIRN::test::expectTree;
using KelvaneVIRN::test::serialize;

// One file and the base64 text expected for it. `exists` is needed because an empty file and a
// missing one both have empty content and both send "".
struct LogCase {
    const char* name;
    std::string content;  // "" with `exists` false: no file
    bool exists;
    const char* logs;
};

TEST(KelvaneDeviceLogsBodyTest, SendsTheWholeFileInBase64) {
    // The first three cases leave one, two and no bytes over after full groups of three, so they
    // cover two, one and no padding characters.
    const LogCase cases[] = {
        {"one byte", "A", true, "QQ=="},
        {"two bytes", "AB", true, "QUI="},
        {"three bytes", "ABC", true, "QUJD"},
        {"binary with line ends", std::string("\0\xff\n\r\x80", 5), true, "AP8KDYA="},
        {"empty file", "", true, ""},
        {"missing file", "", false, ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a file name of its own, so the missing file is not one that an earlier
        // case wrote.
        std::string path = dir.file(std::string(c.name) + ".log");
        if (c.exists) {
            ASSERT_TRUE(writeFile(path, c.content));
        }
        // The first argument is the name sent to the cloud, the second the path that is read. They
        // need not agree: here "HAL.log" is sent for "one byte.log".
        Kelvane_DeviceLogsBody body("HAL.log", path);
        // Whatever is printed while the body is serialized is captured and dropped; these tests
        // check only the tree.
        testing::internal::CaptureStdout();
        auto tree = serialize(body);
        testing::internal::GetCapturedStdout();
        // A missing file is no error for the caller: serialize() still expects 0 from Serialize(),
        // and "Logs" is there with an empty text.
        expectTree(tree.get(),
                   std::string(R"({"DeviceLogsBody_v1":{"Filename":"HAL.log","Logs":")") + c.logs + "\"}}");
    }
}

// The handler checked the path when the message came; a link put in the file's place since is
// not followed to the file it names (which the handler would then delete the link of, not it).
TEST(KelvaneDeviceLogsBodyTest, ALinkInTheFilesPlaceSendsNothing) {
    TempDir dir;
    // The link's target exists and has content, so following the link would show up as a non-empty
    // "Logs".
    ASSERT_TRUE(writeFile(dir.file("repo.db"), "store"));
    ASSERT_EQ(::symlink(dir.file("repo.db").c_str(), dir.file("HAL.log").c_str()), 0);
    Kelvane_DeviceLogsBody body("HAL.log", dir.file("HAL.log"));
    testing::internal::CaptureStdout();
    auto tree = serialize(body);
    testing::internal::GetCapturedStdout();
    expectTree(tree.get(), R"({"DeviceLogsBody_v1":{"Filename":"HAL.log","Logs":""}})");
}

TEST(KelvaneDeviceLogsBodyTest, LargeFileSurvivesTheEncoding) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 100000; ++i) {
        // 7 is odd, so the pattern runs through all 256 byte values before it repeats, zero bytes
        // and line ends included.
        content.push_back(static_cast<char>(i * 7 % 256));
    }
    ASSERT_TRUE(writeFile(dir.file("big.log"), content));
    Kelvane_DeviceLogsBody body("big.log", dir.file("big.log"));
    testing::internal::CaptureStdout();
    auto tree = serialize(body);
    testing::internal::GetCapturedStdout();
    const cJSON* logs = cJSON_GetObjectItem(cJSON_GetObjectItem(tree.get(), "DeviceLogsBody_v1"), "Logs");
    // If either key were missing, the lookup would give null, which is no string; the test then
    // stops here before it reads valuestring.
    ASSERT_TRUE(cJSON_IsString(logs));
    std::string text = logs->valuestring;
    // Groups of three rounded up, four characters each: 100002 / 3 = 33334 groups, 133336
    // characters.
    ASSERT_EQ(text.size(), (content.size() + 2) / 3 * 4);
    // Has exactly the original size, so text that decodes to more bytes does not fit.
    std::string decoded(content.size(), '\0');
    ASSERT_EQ(KelvaneVIRN::DecodeFromBase64(text.data(), static_cast<int>(text.size()),
                                            reinterpret_cast<unsigned char*>(decoded.data()),
                                            static_cast<int>(decoded.size())),
              static_cast<int>(content.size()));
    EXPECT_EQ(decoded, content);
}

}  // namespace
