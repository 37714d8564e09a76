// The main that runs each case of a program in a process of its own: a case that fails, dies or
// leaks must fail the program and be named, or the emulated suite would pass over it.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

namespace {

using Kelvane::test::ChildProcess;
using Kelvane::test::TempDir;
using Kelvane::test::builtProgram;
using Kelvane::test::stretched;
using namespace std::chrono_literals;

struct ProbeRun {
    int status = -1;
    std::string output;
};

ProbeRun runProbe(const std::string& probe, const std::vector<std::string>& args = {}) {
    TempDir dir;
    std::map<std::string, std::string> env;
    if (!probe.empty()) env["KELVANE_PROBE"] = probe;
    ChildProcess program(builtProgram("tests/support/tests/case_per_process_probe"), args, dir.path(), env);
    ProbeRun run;
    if (!program.start() || !program.waitForExit(stretched(30s))) {
        ADD_FAILURE() << "the probe did not run to its end";
        return run;
    }
    run.status = program.exitStatus();
    run.output = program.stdoutText() + program.stderrText();
    return run;
}

TEST(CasePerProcessMain, RunsEachCaseInAProcessOfItsOwnAndPassesWhenAllPass) {
    // Each case counts from a fresh static: sharing a process, all but the first would fail.
    const ProbeRun run = runProbe("");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[ process ] 7 case(s), each in a process of its own: 0 failed"), std::string::npos)
        << run.output;
}

TEST(CasePerProcessMain, ACaseThatFailsDiesOrLeaksFailsTheProgramAndIsNamed) {
    struct Case {
        const char* probe;
        const char* named;
    };
    std::vector<Case> cases = {
        {"fail", "[ FAILED  ] Probe.FailsWhenAsked (exit status 1)"},
        {"abort", "[ FAILED  ] Probe.AbortsWhenAsked (killed by signal 6)"},
    };
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // The leak check ends the case by its exit status, or by abort with abort_on_error.
    cases.push_back({"leak", "[ FAILED  ] Probe.LeaksWhenAsked ("});
#endif
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probe);
        const ProbeRun run = runProbe(c.probe);
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("7 case(s), each in a process of its own: 1 failed"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(c.named), std::string::npos) << run.output;
    }
}

TEST(CasePerProcessMain, RunsWhatTheFilterSelectsAndFailsWhenItSelectsNothing) {
    const ProbeRun some = runProbe("fail", {"--gtest_filter=Probe.First:Seeds/ProbeSeeds.*"});
    EXPECT_EQ(some.status, 0) << some.output;
    EXPECT_NE(some.output.find("[ process ] 3 case(s)"), std::string::npos) << some.output;
    EXPECT_NE(some.output.find("Seeds/ProbeSeeds.Each/1"), std::string::npos) << some.output;

    const ProbeRun none = runProbe("", {"--gtest_filter=NoSuchSuite.*"});
    EXPECT_NE(none.status, 0) << none.output;
    EXPECT_NE(none.output.find("no case matches the filter"), std::string::npos) << none.output;
}

}  // namespace
