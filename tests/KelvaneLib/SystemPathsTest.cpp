// A device path sent by another program is taken only when it names a file inside the folder
// given, and then lands under the root like every fixed path.

#include <gtest/gtest.h>

#include <string>

#include "SystemPaths.h"
#include "TempDir.h"

namespace {

TEST(SystemPathInside, OnlyAFileBelowTheFolderIsTaken) {
    struct Case {
        std::string path;
        bool taken;
    };
    const Case cases[] = {
        {"/Kelvane/TarrowindWeldLib.json", true},
        {"/Kelvane/log/Virn.log", true},
        {"/Kelvane/a..b.json", true},  // dots inside a name are no step up
        {"/Kelvane/.hidden", true},
        {"/etc/passwd", false},
        {"/Kelvane", false},
        {"/Kelvane/", false},
        {"/KelvaneOther/lib.json", false},  // a sibling that only starts alike
        {"/Kelvane/../etc/passwd", false},
        {"/Kelvane/log/../../etc/passwd", false},
        {"/Kelvane/..", false},
        {"/Kelvane/./lib.json", false},
        {"/Kelvane//lib.json", false},
        {"/Kelvane/log/", false},
        {"Kelvane/lib.json", false},  // relative: would follow the working directory
        {"lib.json", false},
        {"", false},
        {"//Kelvane/lib.json", false},
        {std::string("/Kelvane/lib.json\0/x", 20), false},
    };
    Kelvane::test::ScopedSystemRoot root;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto path = Kelvane::systemPathInside(Kelvane::kKelvaneDir, c.path);
        ASSERT_EQ(path.has_value(), c.taken);
        if (path) {
            EXPECT_EQ(*path, root.file(c.path));
        }
    }
}

TEST(SystemPathInside, OnTheDeviceTheTakenPathIsTheDevicePath) {
    Kelvane::test::ScopedSystemRoot root;
    Kelvane::setSystemRoot("");
    EXPECT_EQ(Kelvane::systemPathInside(Kelvane::kLogDir, "/Kelvane/log/Virn.log"), "/Kelvane/log/Virn.log");
    EXPECT_EQ(Kelvane::systemPathInside(Kelvane::kLogDir, "/Kelvane/lib.json"), std::nullopt) << "a narrower folder";
}

}  // namespace
