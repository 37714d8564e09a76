// EipGateway as a program: the broker, the gateway, the RTA module peer and a bus observer.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "../GatewayHarness.h"
#include "LoopbackPorts.h"
#include "LoopbackSocket.h"
#include "RtaLines.h"
#include "RtaModulePeer.h"
#include "SystemPaths.h"

namespace {

using namespace std::chrono_literals;
using Kelvane::test::BusMessage;
using Kelvane::test::ChildProcess;
using Kelvane::test::GatewayHarness;
using Kelvane::test::kPart7;
using Kelvane::test::RtaModulePeer;
using Kelvane::test::waitUntil;

// A device path: world.file() puts the harness root in front of it, and the gateway gets that same
// root as KELVANE_ROOT.
const char* kSettings = "/run/media/mmcblk1p1/ExternalIO/RTASettings.json";

// Gives each test its own broker, observer and running gateway, with publishing not yet enabled.
// The gateway listens and the module peer connects to it, so tests create the peer themselves when
// they need one.
class EipGatewayTest : public testing::Test {
  protected:
    void SetUp() override {
        port = Kelvane::test::freePort();
        ASSERT_EQ(Kelvane::makeDirectories(world.file("/run/media/mmcblk1p1/ExternalIO")), 0);
        // The port is written as a JSON string and must be in place before the gateway starts,
        // since the tests connect to this port without sending it over the bus.
        ASSERT_TRUE(Kelvane::test::writeFile(world.file(kSettings),
                                             R"({"port": ")" + std::to_string(port) + R"("})"));
        ASSERT_TRUE(world.startBroker());
        // The observer subscribes before the gateway starts; otherwise process_ready could go out
        // unseen and the wait below would time out.
        ASSERT_TRUE(world.observe({"process_ready", "rta_module_data", "rta_module_data_reply",
                                   "rta_module_process_settings_reply",
                                   "rta_module_socket_connection_status_reply"}));
        // The short retry time lets a test that waits for a busy port to come free finish within
        // its limit.
        gateway = world.program("EipGateway", {"-f", "-s", world.socket()},
                                {{"KELVANE_EIP_SERVER_RETRY_MS", "200"}});
        ASSERT_TRUE(gateway->start());
        auto ready = world.nextOn("process_ready");
        ASSERT_TRUE(ready) << gateway->stdoutText();
        EXPECT_EQ(ready->integer("index"), 0x2000);
    }

    // Runs after each test, so a clean stop with exit status 0 is also checked after a module has
    // vanished or the listener has moved.
    void TearDown() override {
        gateway->signal(SIGTERM);
        ASSERT_TRUE(gateway->waitForExit(10s));
        EXPECT_EQ(gateway->exitStatus(), 0);
        EXPECT_NE(gateway->stdoutText().find("EipGateway is down\n"), std::string::npos);
    }

    void enable(bool on) {
        ASSERT_TRUE(world.publish("rta_module_process_settings",
                                  std::string(R"({"IsProcessEnabled":)") + (on ? "true" : "false") + "}"));
        // Waiting for the reply makes sure the setting has been handled before the test goes on.
        // nextOn drops messages of other channels that come earlier, so data published before this
        // reply is lost to the test.
        auto reply = world.nextOn("rta_module_process_settings_reply");
        ASSERT_TRUE(reply);
        EXPECT_EQ(cJSON_IsTrue(cJSON_GetObjectItem(reply->payload.get(), "IsProcessEnabled")), on);
    }

    void connectPeer(RtaModulePeer& peer, uint16_t where) { ASSERT_TRUE(peer.connect(where, 5s)); }

    GatewayHarness world;
    uint16_t port = 0;
    std::unique_ptr<ChildProcess> gateway;
};

TEST_F(EipGatewayTest, EnabledLinesAreAnsweredAndPublished) {
    enable(true);
    auto first = world.nextOn("rta_module_data");  // at once, before any line
    ASSERT_TRUE(first);

    RtaModulePeer peer;
    connectPeer(peer, port);
    ASSERT_TRUE(peer.send(RtaModulePeer::inboundLine(kPart7)));
    auto answer = peer.readLine(5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(RtaModulePeer::answerNumbers(*answer).size(), 28u);
    EXPECT_EQ(answer->substr(answer->size() - 2), "\r\n");

    std::optional<BusMessage> data;
    // Data without the line may come first, for example for the new connection, so up to five
    // messages are read until the line's first value appears.
    for (int i = 0; i < 5 && (!data || data->nested("InBoundData", "One") != 67305985); ++i) {
        data = world.nextOn("rta_module_data");
        ASSERT_TRUE(data);
    }
    // Four bytes make one value, lowest first: 1, 2, 3, 4 give 0x04030201, which is 67305985. Four
    // holds just two bytes, 13 and 14: 0x0E0D is 3597.
    EXPECT_EQ(data->nested("InBoundData", "One"), 67305985);
    EXPECT_EQ(data->nested("InBoundData", "Two"), 134678021);
    EXPECT_EQ(data->nested("InBoundData", "Three"), 202050057);
    EXPECT_EQ(data->nested("InBoundData", "Four"), 3597);
    EXPECT_EQ(data->text("InBoundData", "PartLabel"), "PART7");
    EXPECT_EQ(data->integer("Status"), 0);

    // An outbound write goes to the module as a line, then the reply goes out.
    ASSERT_TRUE(
        world.publish("rta_module_outbound_data_write",
                      R"({"One":0,"Two":0,"Three":2055,"Four":0,"Five":0,"Six":0,"Seven":0,"Eight":0,)"
                      R"("Nine":70000,"PartLabel":"OUT"})"));
    auto sent = peer.readLine(5s);
    ASSERT_TRUE(sent);
    const auto numbers = RtaModulePeer::answerNumbers(*sent);
    ASSERT_EQ(numbers.size(), 28u);
    // The way out splits values the same way: 2055 is 0x0807, sent as 7 and then 8. Three starts
    // at index 8 because One and Two take four numbers each.
    EXPECT_EQ(numbers[8], 7);
    EXPECT_EQ(numbers[9], 8);
    // Nine is split into 16-bit halves, not bytes, low half first: 70000 is 1 * 65536 + 4464.
    EXPECT_EQ(numbers[26], 4464);
    EXPECT_EQ(numbers[27], 1);
    EXPECT_NE(sent->find(",OUT\r\n"), std::string::npos);
    auto reply = world.nextOn("rta_module_data_reply");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->nested("OutBoundData", "Three"), 2055);
    EXPECT_EQ(reply->nested("OutBoundData", "Nine"), 70000);

    // The module vanishing: a send to it fails, the program keeps running.
    peer.resetConnection();
    ASSERT_TRUE(world.publish("rta_module_outbound_data_write",
                              R"({"One":0,"Two":0,"Three":1,"Four":0,"Five":0,"Six":0,"Seven":0,"Eight":0,)"
                              R"("Nine":0,"PartLabel":""})"));
    // The reply confirms that the write was handled, not that the module received it, so it is
    // expected even with the connection gone.
    EXPECT_TRUE(world.nextOn("rta_module_data_reply"));
    EXPECT_TRUE(gateway->running());
}

TEST_F(EipGatewayTest, DisabledLinesAreAnsweredNotPublishedAndADisconnectIsPublishedOnce) {
    RtaModulePeer peer;
    connectPeer(peer, port);
    // A status change is published even though enable() was not called; the line sent next must
    // not be.
    auto connected = world.nextOn("rta_module_data");  // the status change to a connection
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->integer("Status"), 0);

    ASSERT_TRUE(peer.send(RtaModulePeer::inboundLine(kPart7)));
    ASSERT_TRUE(peer.readLine(5s));
    // The answer went out in the pass that would have published; a request handled afterwards
    // shows that nothing came before its reply.
    ASSERT_TRUE(world.publish("rta_module_data_request", R"({"Request":false})"));
    // next() is used instead of nextOn() because it skips nothing: a data message published for
    // the line would arrive here first and fail the channel check.
    auto next = world.next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->channel, "rta_module_data_reply");
    // The line was stored although it was not published, so a request still returns it.
    EXPECT_EQ(next->text("InBoundData", "PartLabel"), "PART7");

    peer.close();
    auto gone = world.nextOn("rta_module_data");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->integer("Status"), 7);
    EXPECT_FALSE(world.next(300ms));  // once
}

TEST_F(EipGatewayTest, ADisconnectWhileEnabledIsPublishedOnce) {
    enable(true);
    // This message has to be taken off the queue, or the wait after connecting would return it in
    // place of the one for the connection.
    ASSERT_TRUE(world.nextOn("rta_module_data"));  // at once, on enabling
    RtaModulePeer peer;
    connectPeer(peer, port);
    auto connected = world.nextOn("rta_module_data");
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->integer("Status"), 0);
    peer.close();
    auto gone = world.nextOn("rta_module_data");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->integer("Status"), 7);
    // Any observed channel would count here. Enabled publishing must not repeat the lost
    // connection on later passes.
    EXPECT_FALSE(world.next(300ms));  // once
}

// A stop is carried out a second after it arrives; the module is still answered meanwhile.
TEST_F(EipGatewayTest, TheModuleIsServedUntilTheStopIsCarriedOut) {
    RtaModulePeer peer;
    connectPeer(peer, port);
    ASSERT_TRUE(world.nextOn("rta_module_data"));  // the connection
    // The signal goes out before the line, so the answer can only come from a gateway that has
    // already been told to stop. TearDown then waits for the actual exit.
    gateway->signal(SIGTERM);
    ASSERT_TRUE(peer.send(RtaModulePeer::inboundLine(kPart7)));
    auto answer = peer.readLine(3s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(RtaModulePeer::answerNumbers(*answer).size(), 28u);
}

TEST_F(EipGatewayTest, SocketInfoMovesTheListener) {
    const uint16_t next = Kelvane::test::freePort();
    ASSERT_TRUE(world.publish("rta_module_socket_info",
                              R"({"IPAddress":"10.1.2.3","Port":)" + std::to_string(next) + "}"));
    auto status = world.nextOn("rta_module_socket_connection_status_reply");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->integer("Errno"), 0);
    // The new port must also reach the settings file, in quotes as SetUp wrote the old one.
    EXPECT_NE(Kelvane::test::readFile(world.file(kSettings)).find("\"" + std::to_string(next) + "\""),
              std::string::npos);
    RtaModulePeer peer;
    connectPeer(peer, next);
    ASSERT_TRUE(peer.send(RtaModulePeer::inboundLine(kPart7)));
    EXPECT_TRUE(peer.readLine(5s));

    uint16_t held = 0;
    // The test itself listens on this port, so the gateway's attempt to take it must fail.
    const int holder = Kelvane::test::listenLoopback(held);
    ASSERT_GE(holder, 0);
    ASSERT_TRUE(
        world.publish("rta_module_socket_info", R"({"IPAddress":"","Port":)" + std::to_string(held) + "}"));
    status = world.nextOn("rta_module_socket_connection_status_reply");
    ASSERT_TRUE(status);
    // 98 is EADDRINUSE on Linux. The failure is reported at once rather than after the retries.
    EXPECT_EQ(status->integer("Errno"), 98);
    ::close(holder);
    // The main loop keeps trying and gets the port once it is free.
    EXPECT_TRUE(peer.connect(held, 5s));
}

// The module peer as a program, as it is run by hand.
TEST_F(EipGatewayTest, ThePeerProgramGetsItsAnswers) {
    Kelvane::test::TempDir out;
    ChildProcess peer(Kelvane::test::builtProgram("tests/peers/RtaModulePeer"),
                      {std::to_string(port), kPart7, "2"}, out.path());
    ASSERT_TRUE(peer.start());
    ASSERT_TRUE(peer.waitForExit(10s));
    EXPECT_EQ(peer.exitStatus(), 0);
    // No outbound data was written, so an answer is 28 zeros, each with its comma, and an empty
    // label before the line end. The argument 2 asks for two such answers.
    std::string zeros;
    for (int i = 0; i < 28; ++i) zeros += "0,";
    EXPECT_EQ(peer.stdoutText(), zeros + "\r\n" + zeros + "\r\n");
}

// These cases need no broker, so they do not use the fixture. An option that is known but not
// handled ends with 255, while an unknown letter or a missing argument prints the usage and ends
// with 0.
TEST(EipGatewayProgram, OptionsThatEndAtOnceAndNoBroker) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* output;  // nullptr: nothing at all on standard output
    };
    const Case cases[] = {
        {"version", {"-V"}, 0, nullptr},
        {"unhandled -i", {"-i", "x"}, 255, "Usage: EipGateway <-s socket_name>"},
        {"unhandled -u", {"-u", "x"}, 255, "-f              \t= Run application in the foreground"},
        {"unknown letter", {"-z"}, 0, "Usage: EipGateway"},
        {"missing argument", {"-s"}, 0, "Usage: EipGateway"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayHarness world;
        auto program = world.program("EipGateway", c.args);
        ASSERT_TRUE(program->start());
        ASSERT_TRUE(program->waitForExit(5s));
        EXPECT_EQ(program->exitStatus(), c.status);
        if (c.output) {
            EXPECT_NE(program->stdoutText().find(c.output), std::string::npos) << program->stdoutText();
        } else {
            // The version case must leave standard output completely empty, which a search for a
            // substring could not show.
            EXPECT_EQ(program->stdoutText(), "");
        }
    }

    GatewayHarness world;
    // Valid options with no broker started: start-up gets as far as the bus connection and fails
    // there with its own exit status. Verbosity 0 is accepted without a line about it on standard
    // output.
    auto program = world.program("EipGateway", {"-f", "-v", "0", "-s", world.socket()});
    ASSERT_TRUE(program->start());
    ASSERT_TRUE(program->waitForExit(5s));
    EXPECT_EQ(program->exitStatus(), 149);
    EXPECT_EQ(program->stdoutText().find("Running with verbosity level"), std::string::npos);
    EXPECT_NE(program->stderrText().find("Could not connect to the server at " + world.socket() + ".\n"),
              std::string::npos)
        << program->stderrText();
}

}  // namespace
