// AdamGateway as a program: the broker, the gateway, a Modbus/TCP peer and a bus observer.

#include <algorithm>

#include <gtest/gtest.h>
#include <signal.h>

#include "../GatewayHarness.h"
#include "LoopbackPorts.h"
#include "ModbusServerPeer.h"
#include "RawModbusPeer.h"
#include "SystemPaths.h"

namespace {

using namespace std::chrono_literals;
using Kelvane::test::BusMessage;
using Kelvane::test::ChildProcess;
using Kelvane::test::GatewayHarness;
using Kelvane::test::ModbusServerPeer;
using Kelvane::test::RawModbusPeer;
using Kelvane::test::waitUntil;

const char* kSettings = "/run/media/mmcblk1p1/ExternalIO/ADAMSettings.json";
const char* kLog = "/Kelvane/log/ADAMInterface.log";

class AdamGatewayTest : public testing::Test {
  protected:
    // Starts the gateway against 127.0.0.1:port with short time-outs and reconnects.
    void start(uint16_t port) {
        ASSERT_EQ(Kelvane::makeDirectories(world.file("/run/media/mmcblk1p1/ExternalIO")), 0);
        ASSERT_TRUE(Kelvane::test::writeFile(
            world.file(kSettings),
            R"({"ipAddress": "127.0.0.1", "modbusPort": ")" + std::to_string(port) + R"("})"));
        ASSERT_TRUE(world.startBroker());
        ASSERT_TRUE(world.observe({"process_ready", "adam_data", "adam_process_settings_reply",
                                   "adam_socket_connection_status_reply"}));
        gateway =
            world.program("AdamGateway", {"-f", "-s", world.socket()},
                          {{"KELVANE_ADAM_RECONNECT_MS", "300"}, {"KELVANE_ADAM_SOCKET_TIMEOUT_MS", "400"}});
        ASSERT_TRUE(gateway->start());
        auto ready = world.nextOn("process_ready");
        ASSERT_TRUE(ready) << gateway->stdoutText();
        EXPECT_EQ(ready->integer("index"), 0x4000);
    }

    void enable() {
        ASSERT_TRUE(world.publish("adam_process_settings", R"({"IsProcessEnabled":true})"));
        auto reply = world.nextOn("adam_process_settings_reply");
        ASSERT_TRUE(reply);
        EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(reply->payload.get(), "IsProcessEnabled")));
    }

    // The next "adam_data" that satisfies the predicate, skipping others (bounded).
    template <typename Predicate>
    std::optional<BusMessage> dataWhere(Predicate predicate) {
        for (int i = 0; i < 50; ++i) {
            auto data = world.nextOn("adam_data");
            if (!data || predicate(*data)) return data;
        }
        return std::nullopt;
    }

    void stop() {
        gateway->signal(SIGTERM);
        ASSERT_TRUE(gateway->waitForExit(10s));
        EXPECT_EQ(gateway->exitStatus(), 0);
        // Its last line, after the connection's worker has ended, saying so.
        const std::string out = gateway->stdoutText();
        const std::string down = "AdamGateway is down.\n";
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), down.size())), down) << out;
        EXPECT_NE(out.find("ADAMInterface::ThreadHandler is down.\n"), std::string::npos) << out;
    }

    GatewayHarness world;
    std::unique_ptr<ChildProcess> gateway;
};

TEST_F(AdamGatewayTest, PublishesChangesOfAStandardServerAndWritesItsCoils) {
    ModbusServerPeer server;
    ASSERT_TRUE(server.listening());
    start(server.port());
    enable();
    ASSERT_TRUE(world.nextOn("adam_data"));  // at once

    server.setDiscreteInput(9, true);
    auto changed = dataWhere([](const BusMessage& m) { return m.integer("DigitalInput") == 512; });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->integer("Status"), 0);
    EXPECT_FALSE(world.nextOn("adam_data", 300ms)) << "published without a change";

    ASSERT_TRUE(world.publish("adam_digital_output_data_write",
                              R"({"DigitalOutput":63,"DigitalInput":0,"Status":0})"));
    EXPECT_TRUE(dataWhere([](const BusMessage& m) { return m.integer("DigitalOutput") == 63; }));
    for (int coil = 16; coil <= 21; ++coil) EXPECT_TRUE(server.coil(coil)) << coil;

    // A request is answered even when nothing changed.
    ASSERT_TRUE(world.publish("adam_data_request", R"({"ShouldRequest":false})"));
    auto answer = world.nextOn("adam_data");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->integer("DigitalOutput"), 63);

    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_EQ(request.length, request.functionCode == 15 ? 14 : 12);
        EXPECT_NE(request.functionCode, 0) << "padding read as a request";
    }
    stop();
}

TEST_F(AdamGatewayTest, RawPeerSplitRepliesExceptionsAndCloses) {
    RawModbusPeer peer;
    peer.setMode(RawModbusPeer::Mode::Split);
    peer.setInputs(0x0A05);
    start(peer.port());
    enable();
    EXPECT_TRUE(dataWhere([](const BusMessage& m) { return m.integer("DigitalInput") == 0x0A05; }));

    peer.setMode(RawModbusPeer::Mode::Exception);
    auto down = dataWhere([](const BusMessage& m) { return m.integer("Status") == 9; });
    ASSERT_TRUE(down);
    EXPECT_EQ(down->integer("DigitalInput"), 0x0A05);  // the last good bits stay
    const int accepted = peer.connectionsAccepted();
    EXPECT_TRUE(waitUntil([&] { return peer.connectionsAccepted() >= accepted + 2; }, 10s))
        << "no reconnects";
    EXPECT_TRUE(waitUntil(
        [&] {
            return Kelvane::test::readFile(world.file(kLog))
                       .find("Error while thread executed errno = ECONNRESET or EAGAIN. Exiting.") !=
                   std::string::npos;
        },
        5s));

    peer.setMode(RawModbusPeer::Mode::CloseMidReply);
    EXPECT_TRUE(waitUntil(
        [&] {
            return Kelvane::test::readFile(world.file(kLog))
                       .find("ADAMInterface an error occured while receiving DO data from server, case 2.") !=
                   std::string::npos;
        },
        10s));
    stop();
}

// A module that closes its connection after a reply, as a Modbus server may: the service
// publishes the down status, not again while it waits, connects again after its wait and
// publishes data again, and the log stays short (no line per failed exchange).
TEST_F(AdamGatewayTest, AModuleThatClosesAfterAReplyIsConnectedAgain) {
    ModbusServerPeer server;
    server.setDiscreteInput(1, true);
    start(server.port());
    enable();
    ASSERT_TRUE(dataWhere(
        [](const BusMessage& m) { return m.integer("DigitalInput") == 2 && m.integer("Status") == 0; }));
    ASSERT_TRUE(waitUntil([&] { return server.connectionsAccepted() == 1; }, 5s));

    server.endStreamAfterNextReply();
    // Seen only over the new connection: set once the old one's last reply has gone.
    ASSERT_TRUE(waitUntil([&] { return server.streamsEnded() == 1; }, 5s));
    server.setDiscreteInput(2, true);
    int downs = 0;
    std::optional<BusMessage> back;
    for (int i = 0; i < 20 && !back; ++i) {
        auto data = world.nextOn("adam_data", 10s);
        ASSERT_TRUE(data) << "no data after the module closed; downs so far: " << downs;
        if (data->integer("Status") == 9) ++downs;
        if (data->integer("DigitalInput") == 6 && data->integer("Status") == 0) back = data;
    }
    ASSERT_TRUE(back);
    // The close is published once as the lost connection. It can come twice: the failed read
    // leaves data marked fresh, and when the worker gives up the connection between a pass's
    // check that it is up and its read of that data, the pass publishes the data with the down
    // status, and the next pass the lost connection with the same status.
    EXPECT_GE(downs, 1);
    EXPECT_LE(downs, 2);
    EXPECT_EQ(server.connectionsAccepted(), 2);

    // Still connected and quiet a while later: the errors of the close, and nothing after.
    EXPECT_FALSE(world.nextOn("adam_data", 500ms));
    const std::string log = Kelvane::test::readFile(world.file(kLog));
    size_t errors = 0;
    for (size_t at = log.find("[error]"); at != std::string::npos; at = log.find("[error]", at + 1)) ++errors;
    EXPECT_LE(errors, 3u) << log;
    EXPECT_EQ(log.find("Broken pipe"), std::string::npos) << log;
    stop();
}

TEST_F(AdamGatewayTest, SocketInfo) {
    RawModbusPeer peer;
    start(peer.port());
    const std::string saved = Kelvane::test::readFile(world.file(kSettings));

    // The address in use: nothing saved, no reply, even with another port.
    ASSERT_TRUE(world.publish("adam_socket_info", R"({"IPAddress":"127.0.0.1","Port":1})"));
    EXPECT_FALSE(world.nextOn("adam_socket_connection_status_reply", 500ms));
    EXPECT_EQ(Kelvane::test::readFile(world.file(kSettings)), saved);

    const uint16_t closed = Kelvane::test::freePort();
    ASSERT_TRUE(world.publish("adam_socket_info",
                              R"({"IPAddress":"127.0.0.2","Port":)" + std::to_string(closed) + "}"));
    auto status = world.nextOn("adam_socket_connection_status_reply");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->integer("Errno"), 111);
    std::string now = Kelvane::test::readFile(world.file(kSettings));
    EXPECT_NE(now.find("\"127.0.0.2\""), std::string::npos) << now;
    EXPECT_NE(now.find("\"" + std::to_string(closed) + "\""), std::string::npos) << now;

    // Port 0 keeps the port.
    ASSERT_TRUE(world.publish("adam_socket_info", R"({"IPAddress":"127.0.0.3","Port":0})"));
    ASSERT_TRUE(world.nextOn("adam_socket_connection_status_reply"));
    now = Kelvane::test::readFile(world.file(kSettings));
    EXPECT_NE(now.find("\"127.0.0.3\""), std::string::npos) << now;
    EXPECT_NE(now.find("\"" + std::to_string(closed) + "\""), std::string::npos) << now;
    stop();  // not connected
}

// Every option case lets start-up go on, to the bus connection that fails here.
TEST(AdamGatewayProgram, OptionsThenNoBroker) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* inStdout;
        const char* inStderr;
        const char* notInStdout;
    };
    const Case cases[] = {
        {"version", {"-V"}, "undefined ", "Could not connect", nullptr},
        {"unhandled -u", {"-u", "x"}, "", "Usage: AdamGateway -ft <-s socket_name>", nullptr},
        {"unknown letter", {"-z"}, "", "-V\t\t\t\t= Show version information.", nullptr},
        {"ignored -t, -x, -w", {"-t", "-x", "-w"}, "", "Could not connect", "test-mode"},
        {"verbosity 0", {"-v", "0"}, "Running with verbosity level 0.", "Could not connect", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayHarness world;
        std::vector<std::string> args = {"-f", "-s", world.socket()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto program = world.program("AdamGateway", args);
        ASSERT_TRUE(program->start());
        ASSERT_TRUE(program->waitForExit(5s));
        EXPECT_EQ(program->exitStatus(), 252);
        EXPECT_NE(program->stdoutText().find(c.inStdout), std::string::npos) << program->stdoutText();
        EXPECT_NE(program->stderrText().find(c.inStderr), std::string::npos) << program->stderrText();
        EXPECT_NE(program->stderrText().find("Could not connect to the server at " + world.socket() + ".\n"),
                  std::string::npos);
        if (c.notInStdout) {
            EXPECT_EQ(program->stdoutText().find(c.notInStdout), std::string::npos);
        }
    }
}

}  // namespace
