// The simulated peers a local run starts are stopped as the services are, with SIGTERM (or Ctrl-C
// by hand): each ends as a stopped program, status 0. (Ended by the signal itself, 143, the stop
// listed them beside the services as if they had failed.)
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "LoopbackPorts.h"
#include "LoopbackSocket.h"
#include "TempDir.h"

namespace {

using namespace Kelvane::test;
using namespace std::chrono_literals;

// The server side a peer connects to: it accepts the peer, and answers its first line if asked.
class LoopbackServer {
  public:
    LoopbackServer() : mListener(listenLoopback(mPort)) {}
    ~LoopbackServer() {
        for (int fd : {mConnection, mListener}) {
            if (fd >= 0) ::close(fd);
        }
    }
    uint16_t port() const { return mPort; }
    bool accept() {
        if (mListener < 0 || !waitReadable(mListener, 10s)) return false;
        mConnection = ::accept(mListener, nullptr, nullptr);
        return mConnection >= 0;
    }
    bool answerFirstLine() {
        char buffer[256];
        return accept() && waitReadable(mConnection, 10s) &&
               ::recv(mConnection, buffer, sizeof buffer, 0) > 0 && sendAll(mConnection, "ok\r\n");
    }

  private:
    uint16_t mPort = 0;
    int mListener = -1;
    int mConnection = -1;
};

struct StopCase {
    const char* name;
    int signal;
};

class PeerStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(PeerStopTest, AStopSignalEndsEachPeerWithStatusZero) {
    TempDir dir;
    const std::string script = dir.path() + "/pc.script";
    std::ofstream(script) << "sleep 86400000\n";
    // Each as a local run starts it, and what shows that it runs.
    struct Peer {
        std::string program;
        std::function<std::vector<std::string>(uint16_t serverPort)> args;
        std::function<bool(LoopbackServer&)> running;
        std::string runningText;  // on its standard output, when it prints one
    };
    const std::vector<Peer> peers = {
        {"tests/peers/MachineSimulator/machine_simulator",
         [](uint16_t) {
             return std::vector<std::string>{"--bind",  "127.0.0.2:" + std::to_string(freeUdpPortOn127002()),
                                             "--nodes", "5",
                                             "--ui",    "4:32"};
         },
         [](LoopbackServer&) { return true; }, "machine simulator on"},
        {"tests/peers/RtaModulePeer",
         [](uint16_t port) {
             return std::vector<std::string>{std::to_string(port), "1,2,3,LOCAL", "1", "86400000"};
         },
         [](LoopbackServer& server) { return server.answerFirstLine(); }, "ok"},
        {"tests/peers/QuorvantinePeer/quorvantine_peer",
         [&script](uint16_t port) {
             return std::vector<std::string>{"--host", "127.0.0.1", "--port", std::to_string(port), script};
         },
         [](LoopbackServer& server) { return server.accept(); }, ""},
    };
    for (const Peer& peer : peers) {
        SCOPED_TRACE(peer.program);
        LoopbackServer server;
        ChildProcess child(builtProgram(peer.program), peer.args(server.port()), dir.path());
        ASSERT_TRUE(child.start());
        ASSERT_TRUE(peer.running(server));
        if (!peer.runningText.empty()) {
            ASSERT_TRUE(child.waitForOutput(peer.runningText, 10s)) << child.stderrText();
        }
        child.signal(GetParam().signal);
        ASSERT_TRUE(child.waitForExit(10s));
        EXPECT_EQ(child.exitStatus(), 0) << child.stderrText();
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, PeerStopTest,
                         ::testing::Values(StopCase{"SIGTERM", SIGTERM}, StopCase{"SIGINT", SIGINT}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
