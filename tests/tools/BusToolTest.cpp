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
using namespace std::chrono_literals;

class BusToolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(server.Start(socket), 0); }
    void TearDown() override { server.Stop(); }

    // Runs the tool to its end and returns its exit status.
    int run(std::vector<std::string> args, std::string* err = nullptr) {
        TempDir out;
        ChildProcess tool(builtProgram("tools/kelvane-bus"), std::move(args), out.path());
        EXPECT_TRUE(tool.start());
        EXPECT_TRUE(tool.waitForExit(5s));
        if (err) {
            *err = tool.stderrText();
        }
        return tool.exitStatus();
    }

    TempDir dir;
    std::string socket = dir.file("b.unix");
    Kelvane::EventServer server;
};

TEST_F(BusToolTest, WatchPrintsWhatPublishSends) {
    TempDir out;
    ChildProcess watcher(builtProgram("tools/kelvane-bus"), {"-s", socket, "watch", "weld_data", "hal_info"},
                         out.path());
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(watcher.waitForOutput("watching 2 channel(s)", 5s, true)) << watcher.stderrText();
    EXPECT_EQ(run({"-s", socket, "publish", "hal_info", R"({"serial":"A1"})"}), 0);
    EXPECT_EQ(run({"-s", socket, "publish", "other", R"({})"}), 0);
    EXPECT_EQ(run({"-s", socket, "publish", "weld_data", R"({"amps":[1,2]})"}), 0);
    ASSERT_TRUE(watcher.waitForOutput("\"amps\"", 5s));
    watcher.signal(SIGINT);
    ASSERT_TRUE(watcher.waitForExit(5s));
    EXPECT_EQ(watcher.exitStatus(), 0);
    // Sequence 0 and 1 went to the two subscriptions, 2 to hal_info; "other" has no entry.
    EXPECT_EQ(watcher.stdoutText(),
              "{\n\t\"header\":\t\"hal_info\",\n\t\"sequence\":\t2,\n\t\"payload\":\t{\n\t\t\"serial\":\t\"A1\"\n\t}\n}\n"
              "{\n\t\"header\":\t\"weld_data\",\n\t\"sequence\":\t3,\n\t\"payload\":\t{\n\t\t\"amps\":\t[1, 2]\n\t}\n}\n");
}

TEST_F(BusToolTest, ReplyAnswersEveryRequestAndOnlyThose) {
    TempDir out;
    ChildProcess answerer(builtProgram("tools/kelvane-bus"),
                          {"-s", socket, "reply", "req_mode", "mode", R"({"Key":"K","Value":"0"})"}, out.path());
    ASSERT_TRUE(answerer.start());
    ASSERT_TRUE(answerer.waitForOutput("answering req_mode on mode", 5s, true)) << answerer.stderrText();
    ChildProcess watcher(builtProgram("tools/kelvane-bus"), {"-s", socket, "watch", "mode"}, out.path());
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(watcher.waitForOutput("watching 1 channel(s)", 5s, true)) << watcher.stderrText();
    EXPECT_EQ(run({"-s", socket, "publish", "req_mode", "{}"}), 0);
    EXPECT_EQ(run({"-s", socket, "publish", "req_other", "{}"}), 0);
    EXPECT_EQ(run({"-s", socket, "publish", "req_mode", "{}"}), 0);
    ASSERT_TRUE(Kelvane::test::waitUntil(
        [&] {
            const std::string text = watcher.stdoutText();
            return text.find("\"Value\":\t\"0\"") != text.rfind("\"Value\":\t\"0\"");
        },
        5s))
        << watcher.stdoutText();
    answerer.signal(SIGTERM);
    ASSERT_TRUE(answerer.waitForExit(5s));
    EXPECT_EQ(answerer.exitStatus(), 0);
    watcher.signal(SIGINT);
    ASSERT_TRUE(watcher.waitForExit(5s));
    const std::string seen = watcher.stdoutText();
    size_t answers = 0;
    for (size_t at = seen.find("\"header\":\t\"mode\""); at != std::string::npos;
         at = seen.find("\"header\":\t\"mode\"", at + 1)) {
        ++answers;
    }
    EXPECT_EQ(answers, 2u) << seen;
    EXPECT_NE(seen.find("\"Key\":\t\"K\""), std::string::npos) << seen;
}

TEST_F(BusToolTest, BadInputIsRefusedWithAReason) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* error;
    };
    TempDir other;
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

}  // namespace
