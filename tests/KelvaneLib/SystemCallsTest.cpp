#include "SystemCalls.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "TempDir.h"

namespace {

using Kelvane::test::readFile;
using Kelvane::test::ScopedSystemRoot;

// The guard behind the whole suite: in the test build the machine-wide calls only leave a line
// each in <root>/Kelvane/system_calls.log. Were they real, the command would leave its file and
// the clock would be set (to the time it already shows, so even then nothing is harmed).
TEST(SystemCalls, TheTestBuildRecordsInsteadOfActing) {
    ScopedSystemRoot root;
    const std::string trace = root.file("/ran");
    timespec now{};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);

    EXPECT_EQ(Kelvane::setSystemClock(now), 0);
    EXPECT_EQ(Kelvane::runSystemCommand("touch " + trace), 0);
    std::string output = "left over";
    EXPECT_EQ(Kelvane::runSystemCommandOutput("touch " + trace, output), 0);
    EXPECT_EQ(output, "");
    Kelvane::syncFileSystems();

    struct stat info {};
    EXPECT_NE(::stat(trace.c_str(), &info), 0) << "a command of the test build ran on the machine";
    char clockLine[64];
    std::snprintf(clockLine, sizeof clockLine, "clock %lld.%09ld\n", static_cast<long long>(now.tv_sec),
                  static_cast<long>(now.tv_nsec));
    EXPECT_EQ(readFile(root.file("/Kelvane/system_calls.log")),
              std::string(clockLine) + "command touch " + trace + "\noutput touch " + trace + "\nsync\n");
}

}  // namespace
