#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "ChildProcess.h"
#include "ExternalIO/AdamGateway/ADAMInterface.h"
#include "LogCapture.h"
#include "LoopbackPorts.h"
#include "LoopbackSocket.h"
#include "ModbusServerPeer.h"
#include "RawModbusPeer.h"

namespace {

using namespace std::chrono_literals;
using Kelvane::test::ModbusServerPeer;
using Kelvane::test::RawModbusPeer;
using Kelvane::test::waitUntil;

// A client with short time-outs, enabled, connected to the given port.
class Client {
  public:
    explicit Client(uint16_t port, timeval timeout = {0, 300000}) {
        adam.SetSocketTimeout(timeout);
        adam.isEnabled = true;
        setupResult = adam.Setup("127.0.0.1", port);
    }
    // Asks for one read cycle and waits for it to finish.
    bool read() {
        adam.SendRequestForADAMData();
        bool done = waitUntil([&] { return adam.GetHasFreshADAMData(); }, 3s);
        return done;
    }
    ADAMInterface adam;
    int setupResult;
};

TEST(ADAMInterface, ReadsAndWritesAStandardServerWithFramesAlone) {
    ModbusServerPeer server;
    ASSERT_TRUE(server.listening());
    server.setDiscreteInput(9, true);
    Client client(server.port());
    ASSERT_EQ(client.setupResult, 0);
    EXPECT_TRUE(client.adam.GetIsConnectedToServer());

    ASSERT_TRUE(client.read());
    EXPECT_EQ(client.adam.ConvertDigitalInputToUint(), 512u);
    EXPECT_EQ(client.adam.ConvertDigitalOutputToUint(), 0u);
    EXPECT_EQ(client.adam.ConvertADAMDataStatusToUint(), 0u);
    client.adam.ResetBuffers();

    client.adam.SendDigitalOutputToWriteToADAM(63);
    // The write is followed by a read-back nobody asked for.
    ASSERT_TRUE(waitUntil([&] { return client.adam.GetHasFreshADAMData(); }, 3s));
    EXPECT_EQ(client.adam.ConvertDigitalOutputToUint(), 63u);
    for (int coil = 16; coil <= 21; ++coil) EXPECT_TRUE(server.coil(coil)) << coil;

    // Twelve bytes to read, fourteen to write, never the zeros of a padded block.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.length, request.functionCode == 15 ? 14 : 12);
        EXPECT_TRUE(request.functionCode == 1 || request.functionCode == 2 || request.functionCode == 15);
    }
}

TEST(ADAMInterface, ReplySplitOverTwoSegmentsIsPutTogether) {
    RawModbusPeer peer;
    peer.setMode(RawModbusPeer::Mode::Split);
    peer.setCoils(0x21);
    peer.setInputs(0x0A05);
    Client client(peer.port());
    ASSERT_EQ(client.setupResult, 0);
    ASSERT_TRUE(client.read());
    EXPECT_EQ(client.adam.ConvertDigitalOutputToUint(), 0x21u);
    EXPECT_EQ(client.adam.ConvertDigitalInputToUint(), 0x0A05u);
    EXPECT_EQ(client.adam.ConvertADAMDataStatusToUint(), 0u);

    // The write's reply too: a tail left behind would be read as the read-back's reply.
    client.adam.ResetBuffers();
    client.adam.SendDigitalOutputToWriteToADAM(0x3F);
    ASSERT_TRUE(waitUntil([&] { return client.adam.GetHasFreshADAMData(); }, 3s));
    EXPECT_EQ(client.adam.ConvertADAMDataStatusToUint(), 0u);
    EXPECT_EQ(client.adam.ConvertDigitalOutputToUint(), 0x3Fu);
    EXPECT_EQ(client.adam.ConvertDigitalInputToUint(), 0x0A05u);
}

// A reply that never completes fails at the receive time-out; the worker then closes the
// connection and ends.
TEST(ADAMInterface, FailedReadsEndTheConnection) {
    struct Case {
        const char* name;
        RawModbusPeer::Mode mode;
        unsigned status;  // the failed step
    };
    // An exception reply is shorter than the reply awaited; silence already fails the wait for
    // the answer's first byte after the request.
    for (const auto& c : {Case{"exception", RawModbusPeer::Mode::Exception, 3},
                          Case{"silence", RawModbusPeer::Mode::Silent, 1}}) {
        SCOPED_TRACE(c.name);
        RawModbusPeer peer;
        peer.setMode(c.mode);
        Client client(peer.port());
        ASSERT_EQ(client.setupResult, 0);
        ASSERT_TRUE(client.read());
        const unsigned status = client.adam.ConvertADAMDataStatusToUint();
        EXPECT_TRUE(status == c.status || status == 9u) << status;  // or already down
        EXPECT_TRUE(waitUntil([&] { return !client.adam.GetIsConnectedToServer(); }, 3s));
        EXPECT_EQ(client.adam.ConvertADAMDataStatusToUint(), 9u);
        EXPECT_TRUE(waitUntil([&] { return ADAMInterface::NumberOfWorkers() == 0; }, 3s));
        EXPECT_EQ(client.adam.GetSocketFileDescriptor(), -1);
    }
}

TEST(ADAMInterface, CloseMidReplyIsAFailure) {
    RawModbusPeer peer;
    peer.setMode(RawModbusPeer::Mode::CloseMidReply);
    testing::internal::CaptureStdout();
    Client client(peer.port());
    ASSERT_EQ(client.setupResult, 0);
    const bool finished = client.read();
    const unsigned status = client.adam.ConvertADAMDataStatusToUint();
    EXPECT_TRUE(waitUntil([&] { return !client.adam.GetIsConnectedToServer(); }, 3s));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(status == 3u || status == 9u) << status;  // or already down
    EXPECT_NE(out.find("ADAMInterface an error occured while receiving data DO from server, case 2."),
              std::string::npos);
}

// A module that closes its side after a reply ends the connection at the next exchange: the end
// of stream is a lost connection like a reset, so the service can connect again, and the worker
// does not go on sending into a broken pipe.
TEST(ADAMInterface, AModuleThatClosesAfterAReplyEndsTheConnection) {
    Kelvane::test::LogCapture log;
    ModbusServerPeer server;
    server.setDiscreteInput(3, true);
    Client client(server.port());
    ASSERT_EQ(client.setupResult, 0);
    ASSERT_TRUE(client.read());
    EXPECT_EQ(client.adam.ConvertDigitalInputToUint(), 8u);
    client.adam.ResetBuffers();

    server.endStreamAfterNextReply();  // after the coils' reply: the inputs' request meets the end
    ASSERT_TRUE(client.read());
    const unsigned status = client.adam.ConvertADAMDataStatusToUint();
    EXPECT_TRUE(status == 4u || status == 9u) << status;  // or already down
    ASSERT_TRUE(waitUntil([&] { return !client.adam.GetIsConnectedToServer(); }, 3s)) << log.text();
    EXPECT_EQ(client.adam.ConvertADAMDataStatusToUint(), 9u);
    EXPECT_EQ(client.adam.ConvertDigitalInputToUint(), 8u);  // the last good bits stay
    EXPECT_TRUE(waitUntil([&] { return ADAMInterface::NumberOfWorkers() == 0; }, 3s));
    EXPECT_EQ(log.count("Error while thread executed errno = ECONNRESET or EAGAIN. Exiting."), 1)
        << log.text();
    EXPECT_EQ(log.count("Broken pipe"), 0) << log.text();

    // A new Setup is a new connection, with data again.
    ASSERT_EQ(client.adam.Setup("127.0.0.1", server.port()), 0);
    EXPECT_TRUE(waitUntil([&] { return server.connectionsAccepted() == 2; }, 3s));
    client.adam.ResetBuffers();
    ASSERT_TRUE(client.read());
    EXPECT_EQ(client.adam.ConvertADAMDataStatusToUint(), 0u);
}

TEST(ADAMInterface, SetupExitAndTheirRefusals) {
    RawModbusPeer peer;
    Client client(peer.port());
    ASSERT_EQ(client.setupResult, 0);
    ASSERT_TRUE(waitUntil([&] { return peer.connectionsAccepted() == 1; }, 2s));
    EXPECT_EQ(client.adam.Setup("127.0.0.1", peer.port()), 0);  // already set up: nothing new
    EXPECT_EQ(client.adam.Exit(), 0);
    EXPECT_EQ(client.adam.GetSocketFileDescriptor(), -1);
    EXPECT_EQ(client.adam.Exit(), 0);  // nothing left to close
    EXPECT_FALSE(client.adam.GetIsConnectedToServer());
    EXPECT_EQ(client.adam.ConvertADAMDataStatusToUint(), 9u);

    ASSERT_EQ(client.adam.Setup("127.0.0.1", peer.port()), 0);
    EXPECT_TRUE(waitUntil([&] { return peer.connectionsAccepted() == 2; }, 2s));
    EXPECT_TRUE(waitUntil([&] { return ADAMInterface::NumberOfWorkers() == 1; }, 2s));
    EXPECT_TRUE(client.read());
    EXPECT_EQ(client.adam.Exit(), 0);

    const uint16_t closed = Kelvane::test::freePort();
    EXPECT_EQ(client.adam.Setup("127.0.0.1", closed), ECONNREFUSED);
    EXPECT_FALSE(client.adam.GetIsConnectedToServer());
    EXPECT_EQ(client.adam.ConvertADAMDataStatusToUint(), 9u);
    EXPECT_EQ(client.adam.GetSocketFileDescriptor(), -1);
    EXPECT_EQ(client.adam.Setup("not an address", closed), EIO);
}

TEST(ADAMInterface, DisabledWorkerLeavesTheModuleAlone) {
    RawModbusPeer peer;
    ADAMInterface adam;
    ASSERT_EQ(adam.Setup("127.0.0.1", peer.port()), 0);
    adam.SendRequestForADAMData();
    std::this_thread::sleep_for(50ms);  // room for a wrong exchange to show
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_EQ(adam.ConvertADAMDataStatusToUint(), 10u);
    adam.isEnabled = true;
    EXPECT_TRUE(waitUntil([&] { return adam.GetHasFreshADAMData(); }, 3s));
}

TEST(ADAMInterface, PrintedFormsOfTheTestConstructorsRecord) {
    ADAMInterface adam(0x25);
    EXPECT_EQ(adam.ConvertDigitalOutputToUint(), 0x25u);
    EXPECT_EQ(adam.ConvertDigitalInputToUint(), 0x525u);  // bits 0-3 of the second byte are inputs 8-11
    EXPECT_EQ(adam.ConvertADAMDataStatusToUint(), 0u);

    testing::internal::CaptureStdout();
    adam.PrintBuffers();
    const std::string buffers = testing::internal::GetCapturedStdout();
    EXPECT_EQ(buffers,
              "ADAMInterface digital output buffer===========\n0=0\n1=0\n2=0\n3=0\n4=0\n5=0\n6=0\n7=0\n8=0\n"
              "9=37\nADAMInterface digital input buffer============\n0=0\n1=0\n2=0\n3=0\n4=0\n5=0\n6=0\n"
              "7=0\n8=0\n9=37\n10=37\n");

    ADAMData other;
    other.FromUints(1, 2, 200);
    testing::internal::CaptureStdout();
    adam.PrintADAMData();
    ADAMInterface::PrintADAMData(other);
    const std::string printed = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    adam.CurrentADAMData().Print();
    other.Print();
    EXPECT_EQ(printed, testing::internal::GetCapturedStdout());
}

// Bytes the module sent that nobody asked for are read and dropped, 16 at a time; a module that
// closes instead leaves nothing to wait for.
TEST(ADAMInterface, FlushDropsWhatTheModuleSentUnasked) {
    for (const bool sends : {true, false}) {
        SCOPED_TRACE(sends ? "sends 40 bytes" : "closes");
        uint16_t port = 0;
        const int listener = Kelvane::test::listenLoopback(port);
        ASSERT_GE(listener, 0);
        ADAMInterface adam;  // not enabled: the worker leaves the connection alone
        adam.SetSocketTimeout({0, 300000});
        ASSERT_EQ(adam.Setup("127.0.0.1", port), 0);
        const int module = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(module, 0);
        ASSERT_TRUE(waitUntil([] { return ADAMInterface::NumberOfWorkers() == 1; }, 3s));
        if (sends) {
            ASSERT_TRUE(Kelvane::test::sendAll(module, std::string(40, 'z')));
        } else {
            ::close(module);
        }
        testing::internal::CaptureStdout();
        adam.FlushInternalBufferOnReconnect();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out,
                  std::string("No connection. Waiting for reconnection then flushing internal buffer.\n") +
                      (sends ? "16 bytes flushed.\n16 bytes flushed.\n8 bytes flushed.\n" : ""));
        adam.Exit();
        if (sends) ::close(module);
        ::close(listener);
        EXPECT_TRUE(waitUntil([] { return ADAMInterface::NumberOfWorkers() == 0; }, 3s));
    }
}

TEST(ADAMInterface, RetrySetupConnectsTheSocketAgain) {
    Kelvane::test::LogCapture log;
    const uint16_t port = Kelvane::test::freePort();
    TCPClient client;
    client.SetSocketTimeout({0, 300000});
    ASSERT_EQ(client.Setup("127.0.0.1", port), ECONNREFUSED);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    EXPECT_EQ(client.RetrySetup(), 0);
    EXPECT_EQ(log.count("TCPClient connected to ADAM server."), 1) << log.text();
    EXPECT_EQ(client.Exit(), 0);
    EXPECT_EQ(client.RetrySetup(), EBADF);
    ::close(listener);
}

}  // namespace
