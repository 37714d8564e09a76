/*
 * Drives an RTAModule over real loopback connections, with a test peer as the client. The module
 * accepts and receives on its own, so the tests wait for a status or a byte count before going on.
 * Parsing and answering happen when the test calls DeserializeAndConvertData, and ResetRead then
 * frees the receive buffer for the next line. Besides good and refused lines, the tests cover
 * outbound records, a peer that leaves or resets, a change of port, and a server that stops when
 * the watched interface changes.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "ChildProcess.h"
#include "ExternalIO/RTAModule/RTAModule.h"
#include "LoopbackPorts.h"
#include "LoopbackSocket.h"
#include "RtaLines.h"
#include "RtaModulePeer.h"

namespace {

using namespace std::chrono_literals;
using Kelvane::test::kPart7;
using Kelvane::test::RtaModulePeer;
using Kelvane::test::waitUntil;

// Starts a fresh module for each test and leaves the peer unconnected, so a test can look at the
// state before a client arrives.
class RTAModuleTest : public testing::Test {
  protected:
    void SetUp() override {
        module.SetWatchedInterface("lo");
        // Port 0 lets the system choose a free port, which is then read back from the listening
        // socket.
        ASSERT_EQ(module.Setup(0), 0);
        port = Kelvane::test::boundPort(module.GetServerSocket());
        ASSERT_NE(port, 0);
    }

    void connectPeer() {
        ASSERT_TRUE(peer.connect(port, 2s));
        // A TCP connect can succeed before the module has accepted the connection, so the status
        // is awaited too; a test that went on at once could still see NO_CLIENT_CONNECTION.
        ASSERT_TRUE(waitUntil([&] { return module.GetRTAData().status == RTADataStatus::NO_ERROR; }, 2s));
    }

    // What the main loop does with one received line: parse, answer, free the buffer.
    bool handOver() {
        if (!waitUntil([&] { return module.GetBytesRead() > 0; }, 2s)) return false;
        const bool answered = module.DeserializeAndConvertData(module.GetRxData(),
                                                               static_cast<uint16_t>(module.GetBytesRead()));
        // Done for a refused line as well: while bytes are pending the module reads nothing more,
        // and the next handOver would see the old line again.
        module.ResetRead();
        return answered;
    }

    RTAModule module;
    uint16_t port = 0;
    RtaModulePeer peer;
};

TEST_F(RTAModuleTest, AnswersAGoodLineAtOnce) {
    EXPECT_EQ(module.GetRTAData().status, RTADataStatus::NO_CLIENT_CONNECTION);
    connectPeer();
    ASSERT_TRUE(peer.send(RtaModulePeer::inboundLine(kPart7)));
    EXPECT_TRUE(handOver());
    auto answer = peer.readLine(2s);
    ASSERT_TRUE(answer);
    std::string zeros;
    // The outbound record is still in its default state: 28 zeros, each followed by a comma, the
    // last one included.
    for (int i = 0; i < 28; ++i) zeros += "0,";
    EXPECT_EQ(*answer, zeros + "\r\n");

    const RTAData data = module.GetRTAData();
    EXPECT_EQ(data.status, RTADataStatus::NO_ERROR);
    EXPECT_EQ(data.input.ControlByte0.ToUint8(), 1);
    EXPECT_EQ(data.input.JobID, 3);
    EXPECT_EQ(data.input.CurrentWeldID, 2055);
    EXPECT_EQ(data.input.CellState3.ToUint8(), 14);
    EXPECT_EQ(data.input.GetPartLabel(), "PART7");
}

TEST_F(RTAModuleTest, BadLinesAreNotAnswered) {
    connectPeer();
    struct Bad {
        std::string bytes;
        RTADataStatus status;
    };
    // The second line's label is PART7 plus 28 characters, 33 in all and one over the limit of 32.
    // The third has no line end.
    const std::vector<Bad> bad = {
        {"1" + kPart7 + "\r\n", RTADataStatus::WRONG_HEADER_RECEIVED},
        {RtaModulePeer::inboundLine(kPart7 + std::string(28, 'z')),
         RTADataStatus::WRONG_NUMBER_OF_BYTES_RECEIVED},
        {"\xAA" + kPart7, RTADataStatus::WRONG_NUMBER_OF_BYTES_RECEIVED},
    };
    for (const auto& line : bad) {
        ASSERT_TRUE(peer.send(line.bytes));
        EXPECT_FALSE(handOver());
        EXPECT_EQ(module.GetRTAData().status, line.status);
    }
    // Only the good line's answer arrives: none of the bad ones was answered before it.
    ASSERT_TRUE(peer.send(RtaModulePeer::inboundLine(kPart7)));
    EXPECT_TRUE(handOver());
    EXPECT_TRUE(peer.readLine(2s));
    // Runs out of time on purpose: a second answer would have to come from a refused line.
    EXPECT_FALSE(peer.readLine(200ms));
}

TEST_F(RTAModuleTest, OutboundLineAndTheJobChange) {
    connectPeer();
    GenericOutBoundStruct_t record;
    record.ActivePartGroup = 5;
    record.CurrentWeldID = 2055;
    // Too large for 16 bits, so it goes out in two parts, low part first: 70000 = 1 * 65536 +
    // 4464, seen below as 4464 and 1. The weld ID 2055 is split into the bytes 7 and 8 in the same
    // order.
    record.ArcDuration = 70000;
    ASSERT_GT(module.Send(record), 0);
    auto sent = peer.readLine(2s);
    ASSERT_TRUE(sent);
    std::vector<long> numbers = RtaModulePeer::answerNumbers(*sent);
    ASSERT_EQ(numbers.size(), 28u);
    EXPECT_EQ(numbers[4], 5);
    EXPECT_EQ(numbers[8], 7);
    EXPECT_EQ(numbers[9], 8);
    EXPECT_EQ(numbers[26], 4464);
    EXPECT_EQ(numbers[27], 1);
    EXPECT_TRUE(module.GetRTAData().output == record);

    // JobID 0 -> 3: the answer's part group is cleared.
    ASSERT_TRUE(peer.send(RtaModulePeer::inboundLine(kPart7)));
    ASSERT_TRUE(handOver());
    auto answer = peer.readLine(2s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(RtaModulePeer::answerNumbers(*answer)[4], 0);
    // The weld ID stays, so the job change doesn't reset the whole record.
    EXPECT_EQ(RtaModulePeer::answerNumbers(*answer)[8], 7);

    // The same JobID again leaves it alone.
    ASSERT_GT(module.Send(record), 0);
    // Takes the sent line off the connection, or the next readLine would return it in place of the
    // answer.
    ASSERT_TRUE(peer.readLine(2s));
    ASSERT_TRUE(peer.send(RtaModulePeer::inboundLine(kPart7)));
    ASSERT_TRUE(handOver());
    answer = peer.readLine(2s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(RtaModulePeer::answerNumbers(*answer)[4], 5);
}

TEST_F(RTAModuleTest, OneLineAtATime) {
    connectPeer();
    ASSERT_TRUE(peer.send(RtaModulePeer::inboundLine("1,2,3,4,5,6,7,8,9,10,11,12,13,14,x,y,FIRST")));
    ASSERT_TRUE(waitUntil([&] { return module.GetBytesRead() > 0; }, 2s));
    // Remembered to show below that the second line, while it waits in the socket, leaves the
    // count alone.
    const ssize_t first = module.GetBytesRead();
    ASSERT_TRUE(peer.send(RtaModulePeer::inboundLine("1,2,3,4,5,6,7,8,9,10,11,12,13,14,x,y,SECOND")));
    std::this_thread::sleep_for(50ms);  // room for a wrong second read to show
    EXPECT_EQ(module.GetBytesRead(), first);
    EXPECT_NE(std::string(reinterpret_cast<char*>(module.GetRxData()), first).find("FIRST"),
              std::string::npos);
    ASSERT_TRUE(module.DeserializeAndConvertData(module.GetRxData(), static_cast<uint16_t>(first)));
    // Frees the buffer, so the module can now read the second line, which handOver waits for.
    module.ResetRead();
    ASSERT_TRUE(handOver());
    EXPECT_EQ(module.GetRTAData().input.GetPartLabel(), "SECOND");
}

TEST_F(RTAModuleTest, PeerLeavingAndComingBack) {
    connectPeer();
    peer.close();
    EXPECT_TRUE(
        waitUntil([&] { return module.GetRTAData().status == RTADataStatus::NO_CLIENT_CONNECTION; }, 2s));
    // Losing a client ends the connection but not the server, which is why the same port works
    // again.
    EXPECT_TRUE(module.GetIsServerRunning());
    connectPeer();
    ASSERT_TRUE(peer.send(RtaModulePeer::inboundLine(kPart7)));
    EXPECT_TRUE(handOver());
    EXPECT_TRUE(peer.readLine(2s));
}

// A send to a peer that reset the connection fails without a SIGPIPE ending the test process.
TEST_F(RTAModuleTest, SendToAVanishedPeerFailsQuietly) {
    connectPeer();
    // A pending line keeps the receive thread from noticing the reset before the sends.
    ASSERT_TRUE(peer.send(RtaModulePeer::inboundLine(kPart7)));
    ASSERT_TRUE(waitUntil([&] { return module.GetBytesRead() > 0; }, 2s));
    peer.resetConnection();
    GenericOutBoundStruct_t record;
    // Three sends, of which the first goes unchecked; the later two must fail, hence at least two
    // counted failures.
    int results[3];
    for (int& result : results) {
        std::this_thread::sleep_for(20ms);
        result = module.Send(record);
    }
    EXPECT_LT(results[1], 0);
    EXPECT_LT(results[2], 0);
    EXPECT_GE(module.GetNumberOfFailedSends(), 2);
    // Lets the receive thread read again, and so find that the connection is gone.
    module.ResetRead();
    EXPECT_TRUE(
        waitUntil([&] { return module.GetRTAData().status == RTADataStatus::NO_CLIENT_CONNECTION; }, 2s));
}

TEST_F(RTAModuleTest, ExitStopsTheServerAndSetupMovesIt) {
    connectPeer();
    EXPECT_EQ(module.Exit(), 0);
    EXPECT_FALSE(module.GetIsServerRunning());
    EXPECT_EQ(module.GetRTAData().status, RTADataStatus::NO_CLIENT_CONNECTION);
    EXPECT_TRUE(peer.waitForClose(2s));

    const uint16_t next = Kelvane::test::freePort();
    ASSERT_EQ(module.Setup(next), 0);
    EXPECT_TRUE(module.GetIsServerRunning());
    ASSERT_TRUE(peer.connect(next, 2s));
    EXPECT_TRUE(waitUntil([&] { return module.GetRTAData().status == RTADataStatus::NO_ERROR; }, 2s));
}

TEST(RTAModule, PortHeldWithoutReusePortIsRefused) {
    uint16_t held = 0;
    const int holder = Kelvane::test::listenLoopback(held);
    ASSERT_GE(holder, 0);
    RTAModule module;
    // Setup returns the errno value of the failure, and the object stays usable: once the holder
    // closes, the same call succeeds.
    EXPECT_EQ(module.Setup(held), EADDRINUSE);
    EXPECT_FALSE(module.GetIsServerRunning());
    EXPECT_EQ(module.GetRTAData().status, RTADataStatus::NO_CLIENT_CONNECTION);
    ::close(holder);
    EXPECT_EQ(module.Setup(held), 0);
}

// The watched interface's address, faked: a change after the module connected stops the server;
// a failed query at connection time does too.
TEST(RTAModule, AddressChangesStopTheServer) {
    // Both values are declared before the module, so they outlive the query that refers to them.
    // They are atomic because the test changes them while the module's own thread may be asking.
    std::atomic<in_addr_t> address{htonl(0x0A000001)};
    std::atomic<int> failure{0};
    RTAModule module;
    module.SetAddressQuery([&](int, const std::string& name, in_addr_t& out) {
        EXPECT_EQ(name, "eth9");
        out = address;
        return failure.load();
    });
    module.SetWatchedInterface("eth9");
    ASSERT_EQ(module.Setup(0), 0);
    const uint16_t port = Kelvane::test::boundPort(module.GetServerSocket());
    RtaModulePeer peer;
    ASSERT_TRUE(peer.connect(port, 2s));
    ASSERT_TRUE(waitUntil([&] { return module.GetRTAData().status == RTADataStatus::NO_ERROR; }, 2s));

    GenericOutBoundStruct_t record;
    ASSERT_GT(module.Send(record), 0);
    EXPECT_TRUE(module.GetIsServerRunning());

    address = htonl(0x0A000002);
    record.ActivePartID = 9;
    // The changed address is noticed during Send, which still returns a positive count but stops
    // the server and doesn't store the record, so part ID 9 isn't found below.
    EXPECT_GT(module.Send(record), 0);  // the line still went out
    EXPECT_FALSE(module.GetIsServerRunning());
    EXPECT_NE(module.GetRTAData().output.ActivePartID, 9);
    EXPECT_TRUE(peer.waitForClose(2s));

    failure = ENODEV;
    ASSERT_EQ(module.Setup(port), 0);
    ASSERT_TRUE(peer.connect(port, 2s));
    // The failed query is met while the connection is being taken, with no Send needed to trigger
    // it.
    EXPECT_TRUE(waitUntil([&] { return !module.GetIsServerRunning(); }, 2s));
    EXPECT_TRUE(peer.waitForClose(2s));
}

TEST(RTAModule, OutputBufferRecordAccessorsAndTheDump) {
    uint8_t buffer[32] = {};
    RTAModule module(buffer, sizeof buffer);
    EXPECT_EQ(module.GetOutDataBuffer(), buffer);
    EXPECT_EQ(module.GetOutDataBufferSize(), 32u);
    EXPECT_EQ(RTAModule().GetOutDataBuffer(), nullptr);

    GenericOutBoundStruct_t record;
    record.CurrentWeldID = 2055;
    record.ArcDuration = 70000;
    module.SetGenericOutBoundDataStruct(record);
    const GenericOutBoundStruct_t current = module.GetGenericOutBoundDataStruct();
    EXPECT_EQ(current.CurrentWeldID, 2055);
    EXPECT_EQ(current.ArcDuration, 70000u);
    EXPECT_EQ(module.GetRTAData().output.CurrentWeldID, 2055);
    EXPECT_EQ(module.GetGenericInBoundDataStruct().JobID, 0);

    // Printed as index=value in decimal: 0xAA is 170, the character 1 is 49 and the comma 44.
    const uint8_t bytes[] = {0xAA, '1', ','};
    testing::internal::CaptureStdout();
    RTAModule::PrintDeserializedData(bytes, sizeof bytes);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Deserialized Data=====================================\n0=170\n1=49\n2=44\n" +
                  std::string(54, '=') + "\n");
}

}  // namespace
