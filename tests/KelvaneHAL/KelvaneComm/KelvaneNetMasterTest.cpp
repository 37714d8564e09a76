/*
 * Checks how the link to the carrier builds frames, judges replies, retries commands and handles
 * frames that arrive on their own. The MemoryLink tests feed bytes to a port in memory and run on
 * a fake clock, so pauses and time-outs take no real time and can be checked to the millisecond.
 * The PtyLink tests run the same link in real time over a pseudo-terminal, with simulator rules
 * deciding the answers. A frame read during a command's wait is judged as a reply, while one read
 * by Process goes to the handler, which records it here.
 */
#include "KelvaneNetMaster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "CarrierFrameCodec.h"
#include "CarrierSimulator.h"
#include "HalUart.h"
#include "LinuxSerial.h"
#include "ChildProcess.h"
#include "MemorySerial.h"

namespace {

using Kelvane::test::CarrierSimulator;
using Kelvane::test::encodeFrame;
using Kelvane::test::FrameFaults;
using Kelvane::test::MemorySerial;
using namespace std::chrono_literals;
using Error = KelvaneNetMaster::e_commError;

// The link with a recording handler for the frames the carrier sends on its own.
class TestMaster : public KelvaneNetMaster {
public:
    explicit TestMaster(IBufferedSerial& serial)
        : KelvaneNetMaster(serial, KelvaneNetBusinessUnit_120, KelvaneNetProductId_MirlowForVirn,
                           KelvaneNetNodeType_MirlowForVirn_SBC) {}

    // Builds a frame without sending it. The bytes are copied out before the packet goes back to
    // the pool, and the packet goes back whether or not it could be built; an empty result means
    // that it could not.
    std::vector<uint8_t> frameBytes(uint8_t command, unsigned int size, const unsigned char* payload) {
        Packet* packet = mPacketPool.Allocate();
        std::vector<uint8_t> out;
        if (PrepareTxPacket(packet, command, size, payload) != nullptr) {
            out.assign(static_cast<uint8_t*>(*packet), static_cast<uint8_t*>(*packet) + packet->Size());
        }
        mPacketPool.Free(*packet);
        return out;
    }

    // Whole frames, header included, so the command is the byte at index 1.
    std::vector<std::vector<uint8_t>> handled;

protected:
    void HandleReceivedPacket(Packet& packet) override {
        handled.emplace_back(static_cast<uint8_t*>(packet), static_cast<uint8_t*>(packet) + packet.Size());
    }
};

// A clock the waits advance themselves: every sleep moves it on, and a port can move it too.
struct FakeClock {
    uint64_t now = 1000;
    // The functions returned here refer to this clock, so it has to stay in place for as long as
    // the link uses them.
    KelvaneNetMaster::Timing timing() {
        KelvaneNetMaster::Timing t;
        t.nowMs = [this] { return now; };
        // Returns at once and only moves the time on. A wait that sleeps between looks at the port
        // therefore reaches its time-out in a few steps.
        t.sleepMs = [this](unsigned int ms) { now += ms; };
        return t;
    }
};

// A port whose every byte takes a while to arrive, so a reply can be read after the time-out.
class SlowSerial : public MemorySerial {
public:
    SlowSerial(FakeClock& clock, uint64_t msPerByte) : mClock(clock), mMsPerByte(msPerByte) {}
    // Time is charged for bytes that really arrived; when the port is empty, the link's own sleeps
    // move the clock.
    bool_t ReadByte(uint8_t& byte) override {
        const bool got = MemorySerial::ReadByte(byte);
        if (got) {
            mClock.now += mMsPerByte;
        }
        return got;
    }

private:
    // The same clock the link reads, so a slow byte counts against the link's time-out.
    FakeClock& mClock;
    uint64_t mMsPerByte;
};

struct MemoryLink : ::testing::Test {
    FakeClock clock;
    MemorySerial serial;
    std::unique_ptr<TestMaster> master = std::make_unique<TestMaster>(serial);
    void SetUp() override { master->SetTiming(clock.timing()); }
};

TEST_F(MemoryLink, BuildsFramesWithTheirCrcs) {
    const unsigned char heartbeat[6] = {8, 0, 0, 0, 0, 0};
    // With length 0 the content is not sent. What counts is that the pointer is not null, which
    // asks for a payload CRC even though there is no payload.
    const unsigned char empty[1] = {0};
    const auto withData = master->frameBytes(9, 6, heartbeat);
    // 4 bytes of header and 2 of header CRC, then 6 of payload and 2 of payload CRC.
    ASSERT_EQ(withData.size(), 14u);
    EXPECT_EQ(std::vector<uint8_t>(withData.begin(), withData.begin() + 6),
              (std::vector<uint8_t>{0x0A, 0x09, 0x06, 0x00, 0xE8, 0xBE}));
    EXPECT_EQ(withData, encodeFrame(9, {8, 0, 0, 0, 0, 0}));

    EXPECT_EQ(master->frameBytes(7, 0, nullptr), encodeFrame(7, {}));  // no payload CRC
    // Data of length 0 (the echo of an empty comms test): the empty frame, then the CRC of nothing.
    auto echo = encodeFrame(1, {});
    // The CRC of empty input is 0, hence two zero bytes: 8 bytes in all, against 6 for the frame
    // built from a null payload.
    echo.push_back(0);
    echo.push_back(0);
    EXPECT_EQ(master->frameBytes(1, 0, empty), echo);
}

TEST_F(MemoryLink, ProcessNacksFramingErrorsAndDispatchesFrames) {
    FrameFaults badHeader;
    badHeader.badHeaderCrc = true;
    FrameFaults tooLong;
    // The header claims 65529 bytes while the payload is empty. Its CRC is valid, so the length
    // itself is what gets refused.
    tooLong.announcedLength = 65529;
    FrameFaults badPayload;
    badPayload.badPayloadCrc = true;
    struct Case {
        const char* name;
        std::vector<uint8_t> wire;
        uint8_t reason;
    };
    const std::vector<Case> cases = {
        {"header CRC", encodeFrame(9, {1}, badHeader), 1},
        {"payload CRC", encodeFrame(9, {1}, badPayload), 2},
        {"length 65529", encodeFrame(9, {}, tooLong), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes pile up over the cases, so each case checks that exactly one was added.
        const size_t before = serial.writes().size();
        serial.feed(c.wire);
        master->Process();
        const auto writes = serial.writes();
        ASSERT_EQ(writes.size(), before + 1);
        EXPECT_EQ(writes.back(), encodeFrame(0, {c.reason}));
    }
    EXPECT_TRUE(master->handled.empty());
    // Frames that fail the checks do not count as a sign of life; the good frame below is what
    // marks the carrier alive.
    EXPECT_FALSE(master->mIsCarrierAlive);

    const auto good = encodeFrame(12, {});
    serial.feed(good);
    master->Process();
    ASSERT_EQ(master->handled.size(), 1u);
    EXPECT_EQ(master->handled[0], good);
    EXPECT_TRUE(master->mIsCarrierAlive);
}

TEST_F(MemoryLink, JudgesTheReplyToACommand) {
    struct Case {
        const char* name;
        CommCommands_t sent;
        std::vector<uint8_t> wire;
        Error expected;
        std::vector<std::vector<uint8_t>> answered;  // what the link wrote while it waited
    };
    // Reason 16 means busy. A file packet's wait reads on past it to the Ack, while the wait for
    // another command ends at the Nack and reports that the command should be sent again.
    auto busyThenAck = encodeFrame(0, {16});
    const auto ack = encodeFrame(1, {});
    busyThenAck.insert(busyThenAck.end(), ack.begin(), ack.end());
    // The heartbeat inside a wait is answered with Nack 11 and the wait goes on, so the Ack behind
    // it still counts.
    auto heartbeatThenAck = encodeFrame(9, {8, 0, 0, 0, 0, 0});
    heartbeatThenAck.insert(heartbeatThenAck.end(), ack.begin(), ack.end());
    const std::vector<Case> cases = {
        {"Ack", CommCommands_GetVBat, ack, Error::commError_None, {}},
        {"Nack with a reason", CommCommands_OpIDUp, encodeFrame(0, {13}), Error::commError_Nack, {}},
        {"Nack without a reason", CommCommands_OpIDUp, encodeFrame(0, {}), Error::commError_Nack, {}},
        {"corrupt file", CommCommands_FileTransferEnd, encodeFrame(0, {14}), Error::commError_CrcFail, {}},
        {"busy outside a file packet", CommCommands_OpIDUp, busyThenAck, Error::commError_BusyRetry, {}},
        {"busy during a file packet", CommCommands_FileTransferPacket, busyThenAck, Error::commError_None, {}},
        {"busy until the time-out", CommCommands_FileTransferPacket, encodeFrame(0, {16}), Error::commError_Timeout,
         {}},
        {"heartbeat before the Ack", CommCommands_OpIDUp, heartbeatThenAck, Error::commError_None,
         {encodeFrame(0, {11})}},
        {"silence", CommCommands_OpIDUp, {}, Error::commError_Timeout, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new port, link and clock for each case: a wait that ends at the busy Nack can leave
        // its Ack unread, and the next case would take that as its own reply.
        MemorySerial port;
        TestMaster link(port);
        FakeClock fake;
        link.SetTiming(fake.timing());
        port.feed(c.wire);
        unsigned int elapsed = 0;
        // No command is sent here. The reply already lies in the port, so the writes checked below
        // are the wait's own answers.
        EXPECT_EQ(link.WaitForResponseToCommand(c.sent, 200, elapsed), c.expected);
        EXPECT_EQ(port.writes(), c.answered);
        EXPECT_TRUE(link.handled.empty());  // frames during a wait are replies, never dispatched
    }
}

TEST_F(MemoryLink, AckReadAfterTheTimeOutCountsAsATimeOut) {
    FakeClock fake;
    SlowSerial port(fake, 40);  // the 6-byte Ack takes 240 ms to read
    TestMaster link(port);
    link.SetTiming(fake.timing());
    port.feed(encodeFrame(1, {}));
    unsigned int elapsed = 0;
    // The Ack is complete and correct and was in the port from the start; the time spent reading
    // it is what makes the wait fail.
    EXPECT_EQ(link.WaitForResponseToCommand(CommCommands_GetVBat, 200, elapsed), Error::commError_Timeout);
    EXPECT_GE(elapsed, 200u);
}

TEST_F(MemoryLink, CommandRetriesThreeTimesWithPausesAfterNacks) {
    // One Nack for each try, all fed in advance.
    serial.feed(encodeFrame(0, {13}));
    serial.feed(encodeFrame(0, {13}));
    serial.feed(encodeFrame(0, {13}));
    const uint64_t start = clock.now;
    EXPECT_EQ(master->SendCommand(CommCommands_OpIDUp, 0, nullptr, 200), Error::commError_Nack);
    EXPECT_EQ(serial.writes().size(), 3u);
    // Each pause is 13 ms, so the clock moves 26 ms in all. There is none after the last try, as
    // nothing follows it.
    EXPECT_EQ(clock.now - start, 2u * 13u);  // two pauses between three tries, no idle waits

    // Reason 14 reports a corrupt file. Sending the end command again could not repair the data,
    // so the caller gets the error after one try and has to repeat the transfer.
    serial.feed(encodeFrame(0, {14}));
    EXPECT_EQ(master->SendCommand(CommCommands_FileTransferEnd, 0, nullptr, 200), Error::commError_CrcFail);
    EXPECT_EQ(serial.writes().size(), 4u);  // a corrupt transfer is not resent
}

TEST_F(MemoryLink, RequestCopiesTheAcknowledgedDataOnly) {
    const std::vector<uint8_t> version{'6', '0', '4', '1', '2', '1', 'F'};
    serial.feed(encodeFrame(9, {8, 0, 0, 0, 0, 0}));  // ignored
    serial.feed(encodeFrame(1, version));
    // Starts as zeros, which end the text below: the version fills 7 of the 16 bytes.
    unsigned char buffer[16] = {};
    EXPECT_EQ(master->SendRequest(CommCommands_GetCarrierVersion, buffer, sizeof(buffer)), Error::commError_None);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "604121F");
    // The one write is the request itself. The heartbeat was passed over without a Nack, unlike in
    // the wait for a plain command.
    EXPECT_EQ(serial.writes().size(), 1u);

    // An empty Ack ends the wait without data: the request failed, but not on time.
    serial.feed(encodeFrame(1, {}));
    // Together with the feeds around it, this gives each of the three tries its own empty Ack.
    serial.feed(encodeFrame(1, {}));
    serial.feed(encodeFrame(1, {}));
    // The carrier did answer, so the result is kept apart from commError_Timeout.
    EXPECT_EQ(master->SendRequest(CommCommands_GetCarrierVersion, buffer, sizeof(buffer)), Error::commError_Unknown);
}

// The same link over a pseudo-terminal, with the simulated carrier on the other end.
struct PtyLink : ::testing::Test {
    CarrierSimulator simulator;
    // Opens the terminal the simulator has just created, so the simulator has to be declared
    // first.
    LinuxSerial port{simulator.slavePath(), halUartConfig()};
    std::unique_ptr<TestMaster> master = std::make_unique<TestMaster>(port);
    void SetUp() override { ASSERT_TRUE(port.IsReady()); }
};

TEST_F(PtyLink, LongCommandGoesInAcknowledgedChunks) {
    CarrierSimulator::Rule late;
    late.command = CommCommands_FileTransferPacket;
    late.reply = CarrierSimulator::Reply::DelayedAck;
    late.delay = 60ms;
    // The rule has to hold for all three chunks, not just for the first.
    late.times = -1;
    simulator.addRule(late);

    std::vector<unsigned char> data(2500);
    for (size_t i = 0; i < data.size(); ++i) {
        // 251 does not divide 1024, so the chunks start with different values: 0, then 1024 % 251
        // = 20, then 2048 % 251 = 40. Chunks swapped or sent twice would show in the comparison
        // below.
        data[i] = static_cast<unsigned char>(i % 251);
    }
    EXPECT_EQ(master->SendCommand(CommCommands_FileTransferPacket, 2500, data.data(), 1000), Error::commError_None);
    const auto frames = simulator.receivedOf(CommCommands_FileTransferPacket);
    // 2500 = 1024 + 1024 + 452.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].frame.payload.size(), 1024u);
    EXPECT_EQ(frames[1].frame.payload.size(), 1024u);
    EXPECT_EQ(frames[2].frame.payload.size(), 452u);
    std::vector<unsigned char> joined;
    for (const auto& f : frames) {
        joined.insert(joined.end(), f.frame.payload.begin(), f.frame.payload.end());
    }
    EXPECT_EQ(joined, data);
    // Each chunk waited for the previous one's (late) Ack.
    EXPECT_GE(frames[1].at - frames[0].at, 55ms);
    // The bound of 55 ms leaves 5 ms of tolerance below the 60 ms delay of the Ack.
    EXPECT_GE(frames[2].at - frames[1].at, 55ms);
}

TEST_F(PtyLink, HeartbeatCrossingACommandDrawsNack11AndTheCommandStillSucceeds) {
    CarrierSimulator::Rule crossing;
    crossing.command = CommCommands_OpIDUp;
    crossing.reply = CarrierSimulator::Reply::HeartbeatThenAck;
    simulator.addRule(crossing);
    EXPECT_EQ(master->SendCommand(CommCommands_OpIDUp, 0, nullptr, 200), Error::commError_None);
    // SendCommand can return before the simulator has read the Nack off the terminal, so the test
    // waits for it to arrive.
    ASSERT_TRUE(simulator.waitForCount(CommCommands_Nack, 1, 1s));
    EXPECT_EQ(simulator.receivedOf(CommCommands_Nack)[0].frame.payload, std::vector<uint8_t>{11});
    // The collision alone does not cause the command to be sent again.
    EXPECT_EQ(simulator.receivedOf(CommCommands_OpIDUp).size(), 1u);
}

TEST_F(PtyLink, BusyKeepsAFilePacketWaitingButMakesOtherCommandsResend) {
    CarrierSimulator::Rule flash;
    flash.command = CommCommands_FileTransferPacket;
    flash.reply = CarrierSimulator::Reply::BusyThenAck;
    // Three busy answers come before the Ack. The single frame counted below shows that none of
    // them led to a resend.
    flash.busyCount = 3;
    flash.delay = 40ms;
    simulator.addRule(flash);
    const unsigned char bytes[10] = {};
    EXPECT_EQ(master->SendCommand(CommCommands_FileTransferPacket, 10, bytes, 1000), Error::commError_None);
    EXPECT_EQ(simulator.receivedOf(CommCommands_FileTransferPacket).size(), 1u);

    CarrierSimulator::Rule busy;
    busy.command = CommCommands_DataTransmitEnable;
    busy.reply = CarrierSimulator::Reply::BusyThenAck;
    busy.busyCount = 1;
    busy.delay = 700ms;
    simulator.addRule(busy);
    const unsigned char on = 1;
    EXPECT_EQ(master->SendCommand(CommCommands_DataTransmitEnable, 1, &on, 1000), Error::commError_None);
    const auto frames = simulator.receivedOf(CommCommands_DataTransmitEnable);
    // The first frame drew the busy Nack; the second is the resend, which was acknowledged.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_LT(frames[1].at - frames[0].at, 500ms);  // resent at once, not after the Ack due at 700 ms
}

TEST_F(PtyLink, SilentCarrierGetsThreeRequestsAboutATimeOutApart) {
    simulator.setSilent(true);
    unsigned char buffer[100] = {};
    // Three tries have to take at least 3 * 190 = 570 ms, which allows 10 ms of tolerance on each
    // 200 ms time-out.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(master->SendRequest(CommCommands_GetBootloaderVersion, buffer, sizeof(buffer)),
              Error::commError_Timeout);
    // Each try waits its time-out: measured by the caller, which load can only lengthen (the
    // simulator stamps a frame when its reader gets to it, which a loaded reader does late and
    // so shortens the gap after it).
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3 * 190ms);
    const auto frames = simulator.receivedOf(CommCommands_GetBootloaderVersion);
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 1; i < frames.size(); ++i) {
        // The 200 ms time-out of each try, not a wait five times as long.
        EXPECT_LT(frames[i].at - frames[i - 1].at, 1000ms);
    }
}

TEST_F(PtyLink, AckLongerThanTheBufferIsIgnoredAndTheRequestTriedAgain) {
    CarrierSimulator::Rule tooLong;
    tooLong.command = CommCommands_GetBootloaderVersion;
    tooLong.reply = CarrierSimulator::Reply::AckWith;
    // 20 bytes against the 10 that the request allows.
    tooLong.data = std::vector<uint8_t>(20, 'x');
    simulator.addRule(tooLong);
    // One byte more than the size passed on, so a zero always remains to end the text.
    unsigned char buffer[11] = {};
    EXPECT_EQ(master->SendRequest(CommCommands_GetBootloaderVersion, buffer, 10), Error::commError_None);
    // The simulator's usual answer, given to the second try. Had any of the long Ack been copied,
    // an x would follow the B1.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "B1");
    EXPECT_EQ(simulator.receivedOf(CommCommands_GetBootloaderVersion).size(), 2u);
}

TEST_F(PtyLink, RepliesAreNotTakenByTheReceiveStepRunningBeside) {
    std::atomic<bool> running{true};
    std::thread carrierThread([&] {
        // Runs without a pause so that it competes with the waiting commands for the same port as
        // hard as it can. An Ack taken here would be missing from the command's wait, which would
        // then time out and send again.
        while (running) {
            master->Process();
        }
    });
    int failures = 0;
    for (int i = 0; i < 50; ++i) {
        // The comparison adds 1 for each failed command.
        failures += master->SendCommand(CommCommands_EnetUp, 0, nullptr, 1000) != Error::commError_None;
    }
    // The thread has to be stopped and joined before the handled frames are read, since Process
    // may add to them.
    running = false;
    carrierThread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(simulator.receivedOf(CommCommands_EnetUp).size(), 50u);
    EXPECT_TRUE(master->handled.empty());
}

TEST_F(PtyLink, ReceiveStepAnswersACorruptFrameAndTakesTheNextGoodOne) {
    FrameFaults badHeader;
    badHeader.badHeaderCrc = true;
    simulator.sendRaw(encodeFrame(9, {8, 0, 0, 0, 0, 0}, badHeader));
    // Bytes cross the terminal in their own time and one call of Process may find none or too few,
    // so it is called until the Nack has reached the simulator.
    ASSERT_TRUE(Kelvane::test::waitUntil(
        [&] {
            master->Process();
            return !simulator.receivedOf(CommCommands_Nack).empty();
        },
        2s));
    EXPECT_EQ(simulator.receivedOf(CommCommands_Nack)[0].frame.payload, std::vector<uint8_t>{1});

    simulator.sendFrame(CommCommands_PowerFail);
    ASSERT_TRUE(Kelvane::test::waitUntil(
        [&] {
            master->Process();
            return !master->handled.empty();
        },
        2s));
    EXPECT_EQ(master->handled[0][1], CommCommands_PowerFail);
}

// The carrier acknowledges a transfer's start and says it is ready a moment later. However late
// the simulated carrier runs (here it pauses before answering, until the ready is past due as
// well), its answer comes first: a ready taken in the command's wait would be a collision, lost.
TEST(PtyLinkRunningLate, TheAnswerComesBeforeWhatTheCarrierSendsAfterIt) {
    CarrierSimulator::Options options;
    options.onFrame = [](const CarrierSimulator::Received& received) {
        if (received.frame.command == CommCommands_FileTransferStart) {
            std::this_thread::sleep_for(60ms);
        }
    };
    // Built here rather than by the fixture, because the options have to be given at construction.
    CarrierSimulator simulator(options);
    LinuxSerial port{simulator.slavePath(), halUartConfig()};
    ASSERT_TRUE(port.IsReady());
    TestMaster master(port);
    CarrierSimulator::Rule start;
    start.command = CommCommands_FileTransferStart;
    start.after = encodeFrame(CommCommands_FileTransferReady, {});
    start.afterDelay = 10ms;
    simulator.addRule(start);

    // A destination byte, then the size with the low byte first: 0x05DC = 1500.
    const unsigned char payload[5] = {3, 0xDC, 0x05, 0, 0};
    EXPECT_EQ(master.SendCommand(CommCommands_FileTransferStart, 5, payload, 1000), Error::commError_None);
    ASSERT_TRUE(Kelvane::test::waitUntil(
        [&] {
            master.Process();
            return !master.handled.empty();
        },
        2s));
    EXPECT_EQ(master.handled[0][1], CommCommands_FileTransferReady);
    // A ready frame read during the command's wait would have drawn Nack 11, so an empty list
    // shows that the Ack came first.
    EXPECT_TRUE(simulator.receivedOf(CommCommands_Nack).empty()) << "the ready crossed the command";
}

}  // namespace
