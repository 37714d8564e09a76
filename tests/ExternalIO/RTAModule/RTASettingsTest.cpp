/*
 * Loads and saves the module's port through a JSON settings file, placed under a temporary system
 * root in place of the device's own file system.
 */
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "ExternalIO/RTAModule/RTAModule.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using Kelvane::test::readFile;
using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::writeFile;

const char* kPath = "/run/media/mmcblk1p1/ExternalIO/RTASettings.json";

TEST(RTASettings, Load) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        bool loaded;
        uint16_t port;
    };
    // A port given as a string is accepted; in the other cases loading fails and the port keeps
    // 9897, the value of a new module.
    const Case cases[] = {
        {"decimal string", R"({"port": "10000"})", true, 10000},
        {"number, not a string", R"({"port": 10000})", false, 9897},
        {"no port", R"({"other": "1"})", false, 9897},
        {"not JSON", "port=1", false, 9897},
        {"empty file", "", false, 9897},
        {"no file", nullptr, false, 9897},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSystemRoot root;
        // An empty string still creates a file, of zero length; nullptr creates none.
        if (c.content) {
            ASSERT_EQ(Kelvane::makeDirectories(root.file("/run/media/mmcblk1p1/ExternalIO")), 0);
            ASSERT_TRUE(writeFile(root.file(kPath), c.content));
        }
        RTAModule module;
        EXPECT_EQ(module.LoadSettingsFromFile(), c.loaded);
        EXPECT_EQ(module.port, c.port);
    }
}

TEST(RTASettings, SaveWritesThePortAsTextAndLoadsBack) {
    ScopedSystemRoot root;
    // The ExternalIO directory is left out, so saving has to create it.
    ASSERT_EQ(Kelvane::makeDirectories(root.file("/run/media/mmcblk1p1")), 0);
    RTAModule module;
    module.port = 12345;
    ASSERT_TRUE(module.SaveSettingsToFile());
    cJSON* tree = cJSON_Parse(readFile(root.file(kPath)).c_str());
    ASSERT_NE(tree, nullptr);
    cJSON* port = cJSON_GetObjectItemCaseSensitive(tree, "port");
    ASSERT_TRUE(cJSON_IsString(port));
    EXPECT_STREQ(port->valuestring, "12345");
    cJSON_Delete(tree);

    // A new object, so 12345 can come from nowhere but the file.
    RTAModule other;
    EXPECT_TRUE(other.LoadSettingsFromFile());
    EXPECT_EQ(other.port, 12345);
}

}  // namespace
