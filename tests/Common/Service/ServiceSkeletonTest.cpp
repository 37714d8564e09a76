// The service skeleton, run through a fake service program and, for the fork failure, in
// process.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "ChildProcess.h"
#include "ServiceProcess.h"
#include "TempDir.h"

namespace {

using Kelvane::test::builtProgram;
using Kelvane::test::ChildProcess;
using Kelvane::test::kThreadSanitized;
using Kelvane::test::TempDir;
using namespace std::chrono_literals;

class ServiceSkeletonTest : public ::testing::Test {
protected:
    std::unique_ptr<ChildProcess> fake(std::vector<std::string> args) {
        return std::make_unique<ChildProcess>(builtProgram("tests/Common/Service/FakeService"), std::move(args),
                                              out.path(),
                                              std::map<std::string, std::string>{{"KELVANE_ROOT", root.path()}});
    }
    TempDir root;
    TempDir out;
};

TEST_F(ServiceSkeletonTest, TestModeRunsOneRoundPerWordUntilQOrEndOfInput) {
    struct Case {
        const char* name;
        std::string input;
        int rounds;
    };
    const Case cases[] = {
        {"q ends", "one two\nq\nnever", 3},
        {"end of input ends", "one", 2},
        {"empty input", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto program = fake({"-t"});
        ASSERT_TRUE(program->start(c.input));
        ASSERT_TRUE(program->waitForExit(5s));
        EXPECT_EQ(program->exitStatus(), 0);
        EXPECT_NE(program->stdoutText().find("fake stopped after " + std::to_string(c.rounds) + " rounds"),
                  std::string::npos)
            << program->stdoutText();
    }
}

TEST_F(ServiceSkeletonTest, StartFailureEndsWithItsStatusAndSignalsWakeTheLoop) {
    auto failing = fake({"-f", "-x", "3"});
    ASSERT_TRUE(failing->start());
    ASSERT_TRUE(failing->waitForExit(5s));
    EXPECT_EQ(failing->exitStatus(), 3);
    EXPECT_EQ(failing->stdoutText().find("fake stopped"), std::string::npos);

    for (int sig : {SIGINT, SIGHUP, SIGTERM}) {
        SCOPED_TRACE(sig);
        TempDir each;
        ChildProcess program(builtProgram("tests/Common/Service/FakeService"), {"-f", "-P", "600000"}, each.path(),
                             {{"KELVANE_ROOT", root.path()}});
        ASSERT_TRUE(program.start());
        // "fake started" is printed before the loop's first round; a signal then may stop it
        // before that round runs.
        ASSERT_TRUE(program.waitForOutput("fake round 1\n", 5s));
        auto asked = std::chrono::steady_clock::now();
        program.signal(sig);
        // ThreadSanitizer's runtime takes every signal first and runs the handler later. Under
        // load it was seen to hold a stop signal for good: the main thread waiting in poll, the
        // signal no longer pending, the handler never run (the loop ended neither by the wake
        // nor by its flag). Natively the handler runs as the signal comes. There it goes again
        // after 5 s.
        if (kThreadSanitized && !program.waitForExit(5s)) {
            program.signal(sig);
        }
        ASSERT_TRUE(program.waitForExit(15s));
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s) << "a ten-minute period must not delay the stop";
        EXPECT_EQ(program.exitStatus(), 0);
        EXPECT_NE(program.stdoutText().find("fake stopped after 1 rounds"), std::string::npos);
    }
    EXPECT_NE(Kelvane::test::readFile(root.file("Kelvane/log/Fake.log")).find("fake started"), std::string::npos);
}

TEST_F(ServiceSkeletonTest, DetachedChildWritesThePidFileAndUsesTheDefaultSocketUnderTheRoot) {
    const std::string pidFile = out.file("fake.pid");
    auto parent = fake({"-p", pidFile, "-P", "50"});
    ASSERT_TRUE(parent->start());
    ASSERT_TRUE(parent->waitForExit(5s));
    EXPECT_EQ(parent->exitStatus(), 0);
    ASSERT_TRUE(Kelvane::test::waitUntil([&] { return !Kelvane::test::readFile(pidFile).empty(); }, 5s));
    pid_t child = std::stoi(Kelvane::test::readFile(pidFile));
    EXPECT_NE(child, parent->pid());
    EXPECT_TRUE(Kelvane::test::waitUntil(
        [&] { return parent->stdoutText().find("fake booting on " + root.path() + "/var/kelvane.unix") !=
                     std::string::npos; },
        5s))
        << parent->stdoutText();
    EXPECT_NE(parent->stdoutText().find("Generating PID file " + pidFile + "."), std::string::npos);
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    // The child is nobody's here: once it has ended it may stay a zombie until the system's
    // first process gets round to reaping it.
    const auto ended = [child] {
        const std::string stat = Kelvane::test::readFile("/proc/" + std::to_string(child) + "/stat");
        const size_t state = stat.rfind(") ");
        return ::kill(child, 0) != 0 || (state != std::string::npos && stat.compare(state + 2, 1, "Z") == 0);
    };
    EXPECT_TRUE(Kelvane::test::waitUntil(ended, 5s));
}

pid_t failingFork() {
    errno = EAGAIN;
    return -1;
}

TEST(ServiceDetach, FailedForkEndsTheProgramWithAnErrorAndNonZeroStatus) {
    Kelvane::service::ServiceOptions options;
    Kelvane::service::setForkFunction(failingFork);
    EXPECT_EXIT(Kelvane::service::detach(options), testing::ExitedWithCode(Kelvane::service::kExitStartFailed),
                "Could not fork into the background: Resource temporarily unavailable");
    Kelvane::service::setForkFunction(nullptr);

    options.foreground = true;
    Kelvane::service::setForkFunction(failingFork);
    Kelvane::service::detach(options);  // -f: no fork is tried, so nothing fails
    Kelvane::service::setForkFunction(nullptr);
}

}  // namespace
