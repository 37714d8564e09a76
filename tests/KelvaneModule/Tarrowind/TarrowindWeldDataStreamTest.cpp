#include <gtest/gtest.h>

#include "KelvaneModule/Tarrowind/TarrowindWeldDataStream.h"
#include "TempDir.h"

namespace {

// The cloud stream is a bus client: it goes where the program's own bus client goes (its -s
// option), not to the default bus path.
TEST(TarrowindWeldDataStreamTest, EachModeConnectsWhereItsPeerListens) {
    Kelvane::test::ScopedSystemRoot root;
    EXPECT_EQ(GetWeldDataStreamPath(false, "/tmp/other/bus.unix"), "/tmp/other/bus.unix");
    EXPECT_EQ(GetWeldDataStreamPath(true, "/tmp/other/bus.unix"), root.file("/var/module_weld_data.unix"));
}

}  // namespace
