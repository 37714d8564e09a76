// Cases for CasePerProcessMainTest, run by the forking main: each passes only in a process of its
// own, and KELVANE_PROBE makes one of them fail ("fail"), die ("abort") or leak ("leak").

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

int gCasesRun = 0;  // a process-wide static with no reset, as in the code the main is for
int* volatile gLeaked = nullptr;

bool asked(const char* what) {
    const char* probe = std::getenv("KELVANE_PROBE");
    return probe != nullptr && std::strcmp(probe, what) == 0;
}

TEST(Probe, First) { EXPECT_EQ(++gCasesRun, 1); }
TEST(Probe, Second) { EXPECT_EQ(++gCasesRun, 1); }
TEST(Probe, FailsWhenAsked) {
    EXPECT_EQ(++gCasesRun, 1);
    EXPECT_FALSE(asked("fail"));
}
TEST(Probe, AbortsWhenAsked) {
    EXPECT_EQ(++gCasesRun, 1);
    if (asked("abort")) std::abort();
}
TEST(Probe, LeaksWhenAsked) {
    EXPECT_EQ(++gCasesRun, 1);
    if (asked("leak")) {
        gLeaked = new int[16];
        gLeaked = nullptr;
    }
}

class ProbeSeeds : public ::testing::TestWithParam<int> {};
TEST_P(ProbeSeeds, Each) { EXPECT_EQ(++gCasesRun, 1); }
INSTANTIATE_TEST_SUITE_P(Seeds, ProbeSeeds, ::testing::Values(3, 7));

}  // namespace
