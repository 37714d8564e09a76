// KelvaneModule as a process: the options that end at once, a missing broker, the check-in and the
// stop. The broker and the system monitor's answers (kelvane-bus reply) run as child processes;
// the program runs on a scripted machine that never connects.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "BusRecorder.h"
#include "ChildProcess.h"
#include "RawBusClient.h"
#include "TempDir.h"

namespace {

using Kelvane::test::BusRecorder;
using Kelvane::test::builtProgram;
using Kelvane::test::ChildProcess;
using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::waitUntil;
using namespace std::chrono_literals;

// This is a regular expression matched against the entire output, so literal dots and parentheses
// are escaped and any extra line fails the match. Only the change identifier is left open: xx and
// then exactly 40 lowercase hex digits.
const char* const kUsage =
    "KelvaneModule\n"
    "Version: undefined\n"
    "Change: xx[0-9a-f]{40}\n"
    "Usage: KelvaneModule <-s socket_name> <-i ID file> <-f> <-v level>\n"
    "Where:\n"
    "-s <socket_name>  = Provide a non-default Unix socket name to run the server with\\. The default socket "
    "filename is /var/kelvane\\.unix\n"
    "-p <PID file>     = Indicate that a PID file should be written for this process\\. If this argument is not "
    "specified, no PID file is written, even for background operation\\.\n"
    "-f                = Run application in the foreground \\(no daemon\\)\\. Disabled by default\\.\n"
    "-v <level>        = Run in a verbose mode\\. Defaults to 0 \\(no logging\\)\\.\n";

// The root directory is declared first because the bus path and the helpers' output directories
// lie in it; it is therefore also destroyed last.
struct ModuleProgram : ::testing::Test {
    ScopedSystemRoot root;
    std::string busPath = root.file("/bus");
    std::vector<std::unique_ptr<ChildProcess>> helpers;

    // Returns the program not yet started, and the test owns it. It is not among the helpers, so
    // TearDown does not stop it: a test has to signal it and wait for its exit itself.
    std::unique_ptr<ChildProcess> module(std::vector<std::string> args) {
        return std::make_unique<ChildProcess>(builtProgram("tests/KelvaneModule/Program/module_on_fake_machine"),
                                              std::move(args), root.path(),
                                              std::map<std::string, std::string>{
                                                  {"KELVANE_MODULE_WAITS", "watchdog_ms=300"}});
    }
    // The first argument is the program's path in the build and the rest is its command line. A
    // failed assertion in here returns from this method only; the calling test still goes on to
    // its next statement.
    void startHelper(std::vector<std::string> args, const char* readyText, bool inStderr) {
        // Each helper's output in a directory of its own: two of them are kelvane-bus.
        const std::string outputDir = root.file("/out" + std::to_string(helpers.size()));
        ::mkdir(outputDir.c_str(), 0755);
        // The helper joins the list before it is started, so TearDown also reaches one whose ready
        // text never came.
        helpers.push_back(std::make_unique<ChildProcess>(
            builtProgram(args[0]), std::vector<std::string>(args.begin() + 1, args.end()), outputDir));
        ASSERT_TRUE(helpers.back()->start());
        ASSERT_TRUE(helpers.back()->waitForOutput(readyText, 10s, inStderr)) << args[0];
    }
    // No ready text is asked of the broker. A running process may not have its socket open yet, so
    // a client connection is tried until one succeeds or 5 s pass.
    void startBroker() {
        startHelper({"KelvaneServer/KelvaneServer", "-f", "-s", busPath}, "", false);
        ASSERT_TRUE(waitUntil([&] { return Kelvane::test::RawBusClient(busPath).connected(); }, 5s));
    }
    // The system monitor's product-mode answer and KelvaneHAL's hardware information.
    void startAnswers() {
        startHelper({"tools/kelvane-bus", "-s", busPath, "reply", "req_qv_or_virn_config", "qv_or_virn_config",
                     R"({"Key":"Quorvantine","Value":"0"})"},
                    "answering", true);
        startHelper({"tools/kelvane-bus", "-s", busPath, "reply", "req_hal_info", "hal_info",
                     R"({"serialNumber":"SN-77","machineType":"T","hardwareRevisionNumber":1,)"
                     R"("firmwareImageType":1,"revisionNumber":1})"},
                    "answering", true);
    }
    // Stops the helpers in reverse order, so the answering tools leave while the broker they are
    // connected to still runs.
    void TearDown() override {
        for (auto it = helpers.rbegin(); it != helpers.rend(); ++it) {
            (*it)->signal(SIGTERM);
            (*it)->waitForExit(5s);
        }
    }
};

TEST_F(ModuleProgram, UsageTextAndAMissingBroker) {
    // None of these runs has a broker, so they also show that the usage text is printed and the
    // program ends without needing the bus.
    for (const char* option : {"-x", "-i", "-V"}) {
        SCOPED_TRACE(option);
        auto usage = module({option, "file"});
        ASSERT_TRUE(usage->start());
        ASSERT_TRUE(usage->waitForExit(10s));
        EXPECT_EQ(usage->exitStatus(), 0);
        EXPECT_TRUE(std::regex_match(usage->stdoutText(), std::regex(kUsage))) << usage->stdoutText();
    }

    // The -f option keeps the program in the foreground, so the process waited for is the one that
    // tries to connect and sets the exit status.
    auto lonely = module({"-f", "-s", root.file("/no-broker")});
    ASSERT_TRUE(lonely->start());
    ASSERT_TRUE(lonely->waitForExit(10s));
    EXPECT_EQ(lonely->exitStatus(), 149);
    // The error number, source name and line may vary, but the socket path must be the one given,
    // and exactly one more non-empty line must follow.
    EXPECT_TRUE(std::regex_match(lonely->stderrText(),
                                 std::regex("\\[ERROR \\(-[0-9]+\\)\\] in [A-Za-z]+\\.cpp@ line [0-9]+: Could not "
                                            "connect to the server at " +
                                            root.file("/no-broker") + "\\.\n[^\n]+\n")))
        << lonely->stderrText();
}

TEST_F(ModuleProgram, ChecksInWhilePassesRunAndStopsOnASignal) {
    startBroker();
    startAnswers();
    // The recorder listens before the program starts, so the first health report cannot be missed.
    BusRecorder bus(busPath, {"system_health"});
    auto program = module({"-f", "-s", busPath});
    ASSERT_TRUE(program->start());
    auto health = bus.next("system_health", 10s);
    ASSERT_NE(health, nullptr) << program->stdoutText();
    EXPECT_EQ(BusRecorder::number(health, "code"), 2080);
    EXPECT_EQ(BusRecorder::text(health, "processName"), "Module");

    program->signal(SIGTERM);
    ASSERT_TRUE(program->waitForExit(10s));
    EXPECT_EQ(program->exitStatus(), 0);
    const std::string out = program->stdoutText();
    const std::string last = "KelvaneModule is down\n";
    // Checked before the subtraction below: with output shorter than the expected line, the
    // unsigned difference would wrap round and substr would throw instead of giving a readable
    // failure.
    ASSERT_GE(out.size(), last.size());
    EXPECT_EQ(out.substr(out.size() - last.size()), last) << out;
    // The hardware answer was running before the program started, so the request for it must not
    // have failed.
    EXPECT_EQ(out.find("Failed to get HAL info"), std::string::npos) << out;
}

// Only the broker runs here, so the product mode request stays unanswered and the program is held
// in its wait.
TEST_F(ModuleProgram, AStopWhileNoProductModeCameEndsTheWait) {
    startBroker();
    auto program = module({"-f", "-s", busPath});
    ASSERT_TRUE(program->start());
    // Waiting for this line puts the signal after the request has been made; sent earlier, it
    // could end the program during start-up and the wait would go untested.
    ASSERT_TRUE(program->waitForOutput("+++++ Module - Request product mode booleans", 10s)) << program->stdoutText();
    program->signal(SIGTERM);
    ASSERT_TRUE(program->waitForExit(10s));
    EXPECT_EQ(program->exitStatus(), 0);
    EXPECT_NE(program->stdoutText().find("KelvaneModule is down"), std::string::npos) << program->stdoutText();
}

}  // namespace
