// The broker program as a user starts it: options, texts, exit codes and signals.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "ChildProcess.h"
#include "RawBusClient.h"
#include "TempDir.h"

namespace {

using Kelvane::test::builtProgram;
using Kelvane::test::ChildProcess;
using Kelvane::test::RawBusClient;
using Kelvane::test::TempDir;
using namespace std::chrono_literals;

// Runs the built broker as a child process and judges it from outside: by its printed text, exit
// status, socket, log and pid file. Each test gets a fresh fixture, so its directory and the
// socket path inside it are its own. That directory is also the child's KELVANE_ROOT, which is why
// the log is read from beneath it. The tests start a child, poll until the socket accepts a
// connection or the process exits, and only then check what it left behind.
class KelvaneServerTest : public ::testing::Test {
protected:
    // The output directory is passed apart from the root, so two brokers in one test can share a
    // root and a socket while their output is kept separate.
    std::unique_ptr<ChildProcess> server(std::vector<std::string> args, const std::string& outDir) {
        return std::make_unique<ChildProcess>(builtProgram("KelvaneServer/KelvaneServer"), std::move(args), outDir,
                                              std::map<std::string, std::string>{{"KELVANE_ROOT", dir.path()}});
    }
    // Connecting proves more than finding the file would: a Unix socket's file appears at bind,
    // before listen lets a client in. Each call opens a new connection, so the broker sees every
    // successful probe as a client.
    bool socketAnswers() {
        RawBusClient probe(socket);
        return probe.connected();
    }

    TempDir dir;
    // Must stay declared after dir, because members are initialized in declaration order and this
    // initializer calls dir.file().
    std::string socket = dir.file("bus.unix");
};

TEST_F(KelvaneServerTest, ServesUntilSigtermThenRemovesItsSocket) {
    auto first = server({"-f", "-v", "2", "-s", socket}, dir.path());
    ASSERT_TRUE(first->start());
    ASSERT_TRUE(Kelvane::test::waitUntil([&] { return socketAnswers(); }, 5s)) << first->stdoutText();
    EXPECT_TRUE(first->waitForOutput("Started server at address '" + socket + "'.", 2s));

    {
        RawBusClient client(socket);
        ASSERT_TRUE(client.subscribe("weld_data"));
        EXPECT_TRUE(first->waitForOutput("subscribed to channel 'weld_data'.", 2s));
        // A name that is no channel: the client is told no, and so is the log.
        ASSERT_TRUE(client.subscribe("weld.data"));
        EXPECT_TRUE(first->waitForOutput("refused a subscription to channel 'weld.data'.", 2s))
            << first->stdoutText();
        // Checked only once the refusal has been printed; any earlier, the missing text could just
        // mean that the request had not been handled yet.
        EXPECT_EQ(first->stdoutText().find("subscribed to channel 'weld.data'"), std::string::npos);
    }
    EXPECT_TRUE(first->waitForOutput("disconnected.", 2s));
    // The leading space matters: without it, "disconnected." would match as well.
    EXPECT_NE(first->stdoutText().find(" connected."), std::string::npos);

    TempDir otherOut;
    // The first broker is still serving on this path, so the second has to give up without
    // disturbing it.
    auto second = server({"-f", "-s", socket}, otherOut.path());
    ASSERT_TRUE(second->start());
    ASSERT_TRUE(second->waitForExit(5s));
    EXPECT_EQ(second->exitStatus(), 1);
    // 98 is EADDRINUSE on Linux, printed here as a negative number.
    EXPECT_NE(second->stdoutText().find("-98 - An error occurred while starting the server.\n"), std::string::npos)
        << second->stdoutText();

    auto stopAsked = std::chrono::steady_clock::now();
    first->signal(SIGTERM);
    // A thread that ignores the stop would hold the exit for its full 10 s bound; a loaded
    // machine only stretches the normal stop by a second or two.
    ASSERT_TRUE(first->waitForExit(15s));
    // The wait above is longer than this limit, so a stop held up for 10 s still ends within 15 s
    // and is then reported here as too slow.
    EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, 9s);
    EXPECT_EQ(first->exitStatus(), 0);
    EXPECT_NE(first->stdoutText().find("Server is booting\n"), std::string::npos);
    EXPECT_NE(first->stdoutText().find("Server is down\n"), std::string::npos);
    EXPECT_NE(::access(socket.c_str(), F_OK), 0) << "socket file left behind";
    EXPECT_NE(Kelvane::test::readFile(dir.file("Kelvane/log/Server.log")).find("Server shutting down"),
              std::string::npos);
}

TEST_F(KelvaneServerTest, LeavesARegularFileAtTheSocketPathAlone) {
    ASSERT_TRUE(Kelvane::test::writeFile(socket, "not a socket"));
    auto program = server({"-f", "-s", socket}, dir.path());
    ASSERT_TRUE(program->start());
    ASSERT_TRUE(program->waitForExit(5s));
    EXPECT_EQ(program->exitStatus(), 1);
    // The code is -1 here, not the -98 of a socket in use, so the two refusals can be told apart.
    EXPECT_NE(program->stdoutText().find("-1 - An error occurred while starting the server."), std::string::npos);
    EXPECT_EQ(Kelvane::test::readFile(socket), "not a socket");
}

TEST_F(KelvaneServerTest, OptionsThatEndAtOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string expected;
    };
    // None of these cases starts serving, and all of them exit with 0, even the unknown option.
    const Case cases[] = {
        {"version", {"-V"}, "undefined "},
        {"unknown option", {"-x"}, "Usage: KelvaneServer <-s socket_name> <-f> <-v level>\n"},
        {"missing argument", {"-s"}, "-f              \t= Run application in the foreground (no daemon)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        auto program = server(c.args, out.path());
        ASSERT_TRUE(program->start());
        ASSERT_TRUE(program->waitForExit(5s));
        EXPECT_EQ(program->exitStatus(), 0);
        EXPECT_NE(program->stdoutText().find(c.expected), std::string::npos) << program->stdoutText();
    }
}

TEST_F(KelvaneServerTest, TestModeStopsOnQAndOnEndOfInput) {
    // The q follows other characters, so the broker must read past them to find it.
    for (std::string input : {"hello q\n", ""}) {
        SCOPED_TRACE("input '" + input + "'");
        TempDir out;
        auto program = server({"-t", "-v", "-3", "-s", socket}, out.path());
        ASSERT_TRUE(program->start(input));
        ASSERT_TRUE(program->waitForExit(8s));
        EXPECT_EQ(program->exitStatus(), 0);
        std::string text = program->stdoutText();
        EXPECT_NE(text.find("Running in test-mode (DEBUG)"), std::string::npos);
        EXPECT_EQ(text.find("verbosity"), std::string::npos) << "-v -3 means 0, and prints nothing";
        EXPECT_NE(text.find("Server is down"), std::string::npos);
    }
}

TEST_F(KelvaneServerTest, DetachesIntoTheBackgroundAndWritesThePidFile) {
    const std::string pidFile = dir.file("server.pid");
    auto parent = server({"-s", socket, "-p", pidFile}, dir.path());
    ASSERT_TRUE(parent->start());
    ASSERT_TRUE(parent->waitForExit(5s)) << "the parent returns to the shell at once";
    EXPECT_EQ(parent->exitStatus(), 0);
    // The parent's exit does not show that the detached process is serving yet, so the socket is
    // polled before the pid file is read.
    ASSERT_TRUE(Kelvane::test::waitUntil([&] { return socketAnswers(); }, 5s));
    std::string pid = Kelvane::test::readFile(pidFile);
    ASSERT_FALSE(pid.empty());
    // The text goes unchanged into the /proc path below, where a newline would name no directory.
    EXPECT_EQ(pid.find('\n'), std::string::npos);
    pid_t child = std::stoi(pid);
    // The file must name the detached process, not the parent that has already exited.
    EXPECT_NE(child, parent->pid());
    // The broker is now a grandchild that this test cannot wait for, so its end is watched through
    // the removal of its socket.
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    // The broker gives its clients a 2 s grace before it closes and removes the socket; a loaded
    // thread-sanitized run has taken over 6 s in all.
    if (!Kelvane::test::waitUntil([&] { return ::access(socket.c_str(), F_OK) != 0; }, 20s)) {
        // Where each of its threads waits, and what it logged, before it is taken down.
        std::string threads;
        // With an error code, opening the directory of a process that has already gone does not
        // throw; the loop simply has no entries.
        std::error_code gone;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", gone)) {
            // On Linux, comm holds the thread's name and wchan the kernel function it sleeps in.
            threads += Kelvane::test::readFile((task.path() / "comm").string()) + "  waits in " +
                       Kelvane::test::readFile((task.path() / "wchan").string()) + "\n";
        }
        ::kill(child, SIGKILL);
        ADD_FAILURE() << "the socket is still there 20 s after SIGTERM; the broker's threads:\n"
                      << threads << "its log:\n"
                      << Kelvane::test::readFile(dir.file("Kelvane/log/Server.log"));
    }
}

}  // namespace
