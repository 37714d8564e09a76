// The node's own file server: present only with a root directory, serving the file client's
// requests from it, and refusing paths that would leave it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "MainFile/MainFile.h"
#include "MainFile/MainFileSystem.h"
#include "MainSystem/MainMode.h"
#include "NodeTestRig.h"
#include "TempDir.h"

namespace {

using namespace Kelvane::test;

// A failed ASSERT leaves this helper but not the calling test, which would then go on without the
// file.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

TEST(MainFileSystem, PathsThatLeaveTheRootAreRefused) {
    struct Case {
        const char* path;
        bool safe;
    };
    // What counts is a whole path component equal to "..": names that merely begin with two dots,
    // such as "..x", stay allowed. "a/.." is refused although it would end inside the root.
    // Absolute and empty paths are refused too.
    const Case cases[] = {
        {"id.cfg", true},       {"dir/id.cfg", true}, {"..x/id.cfg", true}, {"a/..b", true},
        {"../id.cfg", false},   {"a/../../b", false}, {"a/..", false},      {"..", false},
        {"/etc/passwd", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(MainFileSystemPathIsSafe(c.path, static_cast<uint16_t>(std::string(c.path).size())),
                  c.safe);
    }
}

TEST(MainFileSystem, ServesTheFileClientFromItsRoot) {
    TempDir base;
    // The root is a subdirectory, which leaves room for a real file next to it. Since outside.cfg
    // exists, its failure below shows that the path was refused and not just that nothing was
    // found.
    const std::string root = base.file("root");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    std::vector<uint8_t> bytes(700);
    for (size_t i = 0; i < bytes.size(); i++) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    writeFile(root + "/id.cfg", bytes);
    writeFile(base.file("outside.cfg"), {1, 2, 3});

    NodeRig rig(true, machineWithMedia());
    // Done before the node runs, so that file requests have their data access in place once the
    // node reaches READY.
    bindDataAccessLoop();
    ASSERT_TRUE(rig.run(4000, [] { return GetMainModeIndex() == MAIN_MODE_READY; }));
    UpdateMainFileMediaFlags();
    EXPECT_EQ(GetMainFileSystemMediaFlags(), 0x90) << "no root: in use, boot, not present";
    // From here on the local medium takes over from the simulated media node, which is why the
    // machine is expected to have seen no command at the end.
    ASSERT_TRUE(SetMainFileSystemPath(root.c_str()));
    ASSERT_TRUE(MainFileIsReady());
    EXPECT_EQ(GetMainFileMediaNode(), 1) << "the local medium is the node's own";

    struct Case {
        const char* path;
        uint32_t result;
        uint32_t size;
    };
    for (const Case& c : {Case{"id.cfg", 1, 700}, Case{"../outside.cfg", 0, 0}, Case{"missing.cfg", 0, 0}}) {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> buffer(1024);
        // 99 is neither failure (0) nor success (1), so a result that was not written would be
        // noticed.
        uint32_t result = 99;
        uint32_t size = 0;
        ASSERT_EQ(QueueMainFile(&result, MF_STATE_LOAD_FILE, c.path), 1);
        // The destination has to be set after queueing and before the node runs again, because the
        // load proceeds while the rig runs. The buffer, result and size must stay alive until the
        // request ends.
        SetMainFileLoadBlock(&result, buffer.data(), &size, static_cast<uint32_t>(buffer.size()));
        // Values of 2 and above mean still pending. Waiting for the idle state as well lets the
        // next case queue its request without being refused.
        ASSERT_TRUE(rig.run(200, [&] { return result < 2 && MainFileData.State == MF_STATE_NONE; }));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(size, c.size);
        if (c.result == 1) {
            EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 700), bytes);
        }
    }
    EXPECT_EQ(rig.machine().media().commands.size(), 0u) << "nothing went to the network";
    // The path is global state; clearing it and refreshing the flags takes the local medium away
    // again for later tests.
    SetMainFileSystemPath(nullptr);
    UpdateMainFileMediaFlags();
    EXPECT_NE(GetMainFileMediaNode(), 1);
}

}  // namespace
