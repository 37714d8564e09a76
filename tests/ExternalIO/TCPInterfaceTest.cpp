// The generic halves of the RTA module's TCP layer: the server set-up without a receive thread,
// and the client mode (a connection made to a server, in the same slot the server's accepted
// connection uses).

#include "ExternalIO/TCPInterface.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "LogCapture.h"
#include "LoopbackPorts.h"
#include "LoopbackSocket.h"

namespace {

using namespace std::chrono_literals;

// SetupServer opens the listening socket and leaves accepting to the caller, which has to wait for
// a client and call ServerAccept itself. ExitServer ends both the server and the accepted
// connection.
TEST(TCPInterface, SetupServerListensWithoutAReceiveThread) {
    TCPInterface server;
    ASSERT_EQ(server.SetupServer(0), 0);
    EXPECT_TRUE(server.GetIsServerRunning());
    const uint16_t port = Kelvane::test::boundPort(server.GetServerSocket());
    ASSERT_NE(port, 0);
    const int client = Kelvane::test::connectLoopback(port, 2s);
    ASSERT_GE(client, 0);
    // An accept on a blocking socket could hang; waiting for readability limits that to two
    // seconds and shows that a client is queued.
    ASSERT_TRUE(Kelvane::test::waitReadable(server.GetServerSocket(), 2s));
    ASSERT_EQ(server.ServerAccept(), 0);
    EXPECT_TRUE(server.GetIsConnectionActive());
    EXPECT_EQ(server.GetBytesRead(), 0);  // nothing reads on its own
    EXPECT_EQ(server.ExitServer(), 0);
    EXPECT_FALSE(server.GetIsServerRunning());
    EXPECT_FALSE(server.GetIsConnectionActive());
    ::close(client);
}

TEST(TCPInterface, ClientModeTalksToAServerAndItsFailuresAreLogged) {
    uint16_t port = 0;
    const int listener = Kelvane::test::listenLoopback(port);
    ASSERT_GE(listener, 0);
    TCPInterface client;
    // Can return before accept is called, since the kernel completes the connection from the
    // listener's queue.
    ASSERT_EQ(client.SetupClient("127.0.0.1", port), 0);
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(client.GetIsConnectionActive());

    const std::string hello = "hello\r\n";
    EXPECT_EQ(
        client.Send(reinterpret_cast<const uint8_t*>(hello.data()), static_cast<uint16_t>(hello.size())),
        static_cast<ssize_t>(hello.size()));
    // Zero-filled and larger than the seven bytes expected, so the text is terminated when it is
    // made into a string.
    char received[16] = {};
    EXPECT_EQ(::recv(peer, received, sizeof received, 0), static_cast<ssize_t>(hello.size()));
    EXPECT_EQ(std::string(received), hello);
    ASSERT_TRUE(Kelvane::test::sendAll(peer, "ok"));
    uint8_t answer[8] = {};
    EXPECT_EQ(client.Read(answer, sizeof answer), 2);

    EXPECT_EQ(client.ExitClient(), 0);
    EXPECT_FALSE(client.GetIsConnectionActive());
    EXPECT_EQ(::recv(peer, received, sizeof received, 0), 0);  // the server sees the end
    ::close(peer);
    ::close(listener);

    // Capture starts after the successful client, so what it holds comes from the failing set-ups.
    // It isn't cleared between cases; their texts differ, so a line from the first can't satisfy
    // the second.
    Kelvane::test::LogCapture log;
    // The port of the first case doesn't matter, as the address text itself is refused; the second
    // needs a port with no listener.
    struct Case {
        const char* name;
        std::string address;
        uint16_t port;
        int result;
        const char* logged;
    } cases[] = {
        {"not an address", "not.an.address", port, EINVAL,
         "[error] TCP Invalid address/ Address not supported not.an.address"},
        {"nobody listening", "127.0.0.1", Kelvane::test::freePort(), ECONNREFUSED,
         "[error] TCP Connection Failed Connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCPInterface failing;
        EXPECT_EQ(failing.SetupClient(c.address, c.port), c.result);
        EXPECT_FALSE(failing.GetIsConnectionActive());
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
    }
}

}  // namespace
