// The bus tool against a real broker: what a person watching the bus sees.

#include <gtest/gtest.h>
#include <signal.h>

#include "ChildProcess.h"
#include "EventServer.h"
#include "TempDir.h"

namespace {

using Kelvane::test::builtProgram;
using Kelvane::test::ChildProcess;
using Kelvane::test::TempDir;
using Kelvane::test::waitUntil;
using namespace std::chrono_literals;

// Runs the built bus tool as child processes against an in-process broker and checks exit status
// and printed text. The fixture starts a broker on a socket in a temporary directory before a test
// body and stops it afterwards. Short-lived calls go through run(), while watchers and repliers
// are held as child processes beside them. Those tests first wait for the tool's readiness line,
// then publish, wait for the expected output, and only then signal the child to stop.
class BusToolTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, but TearDown still runs, so Stop() is
    // also called after a failed Start().
    void SetUp() override { ASSERT_EQ(server.Start(socket), 0); }
    void TearDown() override { server.Stop(); }

    // Runs the tool to its end and returns its exit status.
    int run(std::vector<std::string> args, std::string* err = nullptr, std::string* printed = nullptr) {
        TempDir out;
        ChildProcess tool(builtProgram("tools/kelvane-bus"), std::move(args), out.path());
        // EXPECT, not ASSERT: gtest's fatal assertions return without a value, so they do not
        // compile in a function returning int.
        EXPECT_TRUE(tool.start());
        EXPECT_TRUE(tool.waitForExit(5s));
        if (err) {
            *err = tool.stderrText();
        }
        if (printed) {
            *printed = tool.stdoutText();
        }
        return tool.exitStatus();
    }

    // Declaration order matters: socket is built from dir, and members are destroyed in reverse,
    // so the server goes before the directory holding its socket.
    TempDir dir;
    std::string socket = dir.file("b.unix");
    Kelvane::EventServer server;
};

TEST_F(BusToolTest, WatchPrintsWhatPublishSends) {
    TempDir out;
    ChildProcess watcher(builtProgram("tools/kelvane-bus"), {"-s", socket, "watch", "weld_data", "hal_info"},
                         out.path());
    ASSERT_TRUE(watcher.start());
    // The tool writes this line to standard error after the broker has accepted every
    // subscription, so nothing published from here on can arrive too early to be forwarded.
    ASSERT_TRUE(watcher.waitForOutput("watching 2 channel(s)", 5s, true)) << watcher.stderrText();
    EXPECT_EQ(run({"-s", socket, "publish", "hal_info", R"({"serial":"A1"})"}), 0);
    EXPECT_EQ(run({"-s", socket, "publish", "other", R"({})"}), 0);
    EXPECT_EQ(run({"-s", socket, "publish", "weld_data", R"({"amps":[1,2]})"}), 0);
    // The last publish must be printed before SIGINT, since the tool stops reading once the signal
    // flag is set.
    ASSERT_TRUE(watcher.waitForOutput("\"amps\"", 5s));
    watcher.signal(SIGINT);
    ASSERT_TRUE(watcher.waitForExit(5s));
    EXPECT_EQ(watcher.exitStatus(), 0);
    // Sequence 0 and 1 went to the two subscriptions, 2 to hal_info; "other" has no entry.
    EXPECT_EQ(watcher.stdoutText(),
              "{\n\t\"header\":\t\"hal_info\",\n\t\"sequence\":\t2,\n\t\"payload\":\t{\n\t\t\"serial\":\t\"A1\"\n\t}\n}\n"
              "{\n\t\"header\":\t\"weld_data\",\n\t\"sequence\":\t3,\n\t\"payload\":\t{\n\t\t\"amps\":\t[1, 2]\n\t}\n}\n");
}

// Stands in for the system monitor: every request is answered, as often as it comes.
TEST_F(BusToolTest, ReplyAnswersEachRequestOnItsChannel) {
    TempDir out;
    ChildProcess watcher(builtProgram("tools/kelvane-bus"), {"-s", socket, "watch", "qv_or_virn_config", "process_go"},
                         out.path());
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(watcher.waitForOutput("watching 2 channel(s)", 5s, true)) << watcher.stderrText();
    TempDir replierOut;
    ChildProcess replier(builtProgram("tools/kelvane-bus"),
                         {"-s", socket, "reply", "req_qv_or_virn_config", "qv_or_virn_config",
                          R"({"Key":"Quorvantine","Value":"1"})", "process_go_request", "process_go",
                          R"({"isGoing":true})"},
                         replierOut.path());
    ASSERT_TRUE(replier.start());
    // Readiness lines come out in argument order after all subscriptions succeed, so seeing the
    // second one means both requests are covered.
    ASSERT_TRUE(replier.waitForOutput("answering process_go_request on process_go", 5s, true))
        << replier.stderrText();

    EXPECT_EQ(run({"-s", socket, "publish", "req_qv_or_virn_config", "{}"}), 0);
    ASSERT_TRUE(replier.waitForOutput("answered req_qv_or_virn_config on qv_or_virn_config\n", 5s));
    // No subscription matches this channel; the exact comparison of the replier's output below
    // would expose a stray answer.
    EXPECT_EQ(run({"-s", socket, "publish", "req_other", "{}"}), 0);
    EXPECT_EQ(run({"-s", socket, "publish", "process_go_request", R"({"index":4096})"}), 0);
    EXPECT_EQ(run({"-s", socket, "publish", "req_qv_or_virn_config", "{}"}), 0);
    ASSERT_TRUE(watcher.waitForOutput("isGoing", 5s));
    // True once the text holds two answers: with none, both searches give npos, and with one, both
    // give the same position.
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string text = watcher.stdoutText();
            return text.find("\"Quorvantine\"") != text.rfind("\"Quorvantine\"");
        },
        5s))
        << watcher.stdoutText();
    // The handler only sets a flag that is read between packets, so an answer already under way
    // still gets its "answered" line printed.
    replier.signal(SIGTERM);
    ASSERT_TRUE(replier.waitForExit(5s));
    EXPECT_EQ(replier.exitStatus(), 0);
    EXPECT_EQ(replier.stdoutText(),
              "answered req_qv_or_virn_config on qv_or_virn_config\n"
              "answered process_go_request on process_go\n"
              "answered req_qv_or_virn_config on qv_or_virn_config\n");
    watcher.signal(SIGINT);
    ASSERT_TRUE(watcher.waitForExit(5s));
}

TEST_F(BusToolTest, BadInputIsRefusedWithAReason) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* error;
    };
    // Nothing listens in this second directory, so connecting fails with status 1 while the
    // fixture's broker is running.
    TempDir other;
    // The two "not JSON" cases need the live broker, because the tool parses payloads only after
    // connecting; usage and channel names are checked before that.
    const Case cases[] = {
        {"no command", {"-s", socket}, 2, "Usage"},
        {"payload not JSON", {"-s", socket, "publish", "x", "{nope"}, 2, "not JSON"},
        {"bad channel", {"-s", socket, "watch", "weld.data"}, 2, "no channel name"},
        {"reply without payload", {"-s", socket, "reply", "req_x", "x"}, 2, "Usage"},
        {"reply payload not JSON", {"-s", socket, "reply", "req_x", "x", "{nope"}, 2, "not JSON"},
        {"bad reply channel", {"-s", socket, "reply", "req_x", "x.y", "{}"}, 2, "no channel name"},
        {"no broker", {"-s", other.file("none.unix"), "publish", "x", "{}"}, 1, "cannot reach the bus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        EXPECT_EQ(run(c.args, &err), c.status);
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
}

// Asked for, the usage is the answer: on standard output, with success, and no complaint
// about the option that asked for it.
TEST_F(BusToolTest, HelpPrintsTheUsageAndSucceeds) {
    // The first element spells out its type so the braced list can be deduced; the last case shows
    // that help wins before the command is looked at.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"-s", socket, "--help"}, {"--help", "watch"}}) {
        SCOPED_TRACE(args.back());
        std::string err, printed;
        EXPECT_EQ(run(args, &err, &printed), 0);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(printed.rfind("Usage: kelvane-bus", 0), 0u) << printed;
        EXPECT_EQ(err, "");
    }
}

}  // namespace
