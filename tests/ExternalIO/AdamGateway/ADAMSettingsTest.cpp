/*
 * Checks how ADAMInterface reads its address and port from a JSON settings file and writes them
 * back. A table of file contents goes through the strict load and, on a second object, through the
 * load with fallback, so that the two treatments of a half-usable file can be compared. The save
 * test looks at the raw JSON before loading it into another object. The settings lie under a
 * ScopedSystemRoot, set up before the objects are used.
 */
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "ExternalIO/AdamGateway/ADAMInterface.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using Kelvane::test::readFile;
using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::writeFile;

const char* kPath = "/run/media/mmcblk1p1/ExternalIO/ADAMSettings.json";

TEST(ADAMSettings, Load) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        bool loaded;
        std::string address;
        uint16_t port;
    };
    const Case cases[] = {
        {"both strings", R"({"ipAddress": "127.0.0.1", "modbusPort": "1502"})", true, "127.0.0.1", 1502},
        {"port as a number", R"({"ipAddress": "127.0.0.2", "modbusPort": 1502})", false, "127.0.0.2", 502},
        {"no port", R"({"ipAddress": "127.0.0.3"})", false, "127.0.0.3", 502},
        {"no address", R"({"modbusPort": "1502"})", false, "192.168.1.107", 502},
        {"not an object", R"(["127.0.0.1"])", false, "192.168.1.107", 502},
        {"not JSON", "ip=1", false, "192.168.1.107", 502},
        {"no file", nullptr, false, "192.168.1.107", 502},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSystemRoot root;
        if (c.content) {
            ASSERT_EQ(Kelvane::makeDirectories(root.file("/run/media/mmcblk1p1/ExternalIO")), 0);
            ASSERT_TRUE(writeFile(root.file(kPath), c.content));
        }
        ADAMInterface adam;
        EXPECT_EQ(adam.LoadSettingsFromFile(), c.loaded);
        EXPECT_EQ(adam.ipAddress, c.address);
        EXPECT_EQ(adam.modbusPort, c.port);
        // What the gateway connects to: the file's address only when it was read whole.
        ADAMInterface gateway;
        gateway.LoadSettingsOrFallback();
        EXPECT_EQ(gateway.ipAddress, c.loaded ? c.address : "192.168.1.107");
        EXPECT_EQ(gateway.modbusPort, c.loaded ? c.port : 502);
    }
}

TEST(ADAMSettings, SaveWritesStringsAndLoadsBack) {
    ScopedSystemRoot root;
    // The ExternalIO directory is not made here, unlike in the load test, so the save has to
    // succeed without that step.
    ASSERT_EQ(Kelvane::makeDirectories(root.file("/run/media/mmcblk1p1")), 0);
    ADAMInterface adam;
    adam.ipAddress = "127.0.0.2";
    adam.modbusPort = 1502;
    ASSERT_TRUE(adam.SaveSettingsToFile());
    cJSON* tree = cJSON_Parse(readFile(root.file(kPath)).c_str());
    ASSERT_NE(tree, nullptr);
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(tree, "ipAddress")->valuestring, "127.0.0.2");
    // The port must be saved as text, because the load refuses a JSON number.
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(tree, "modbusPort")->valuestring, "1502");
    cJSON_Delete(tree);
    ADAMInterface other;
    EXPECT_TRUE(other.LoadSettingsFromFile());
    EXPECT_EQ(other.ipAddress, "127.0.0.2");
    EXPECT_EQ(other.modbusPort, 1502);
}

}  // namespace
