/*
 * Feeds encoded carrier frames, broken frames and noise through an in-memory port and checks the
 * status, the bytes and the state that the framer returns. A test queues bytes with feed(), and
 * the fixture's run() calls Process() once, copies out a finished frame and gives its packet back
 * to the pool. The framer keeps its state between calls, and the tests for partial frames and for
 * recovery after errors depend on that. The pool holds just two packets, so a packet that is not
 * returned soon stops reception.
 */
#include "PacketFramer.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "CarrierFrameCodec.h"
#include "HalGlobals.h"
#include "MemorySerial.h"

namespace {

using Kelvane::test::encodeFrame;
using Kelvane::test::FrameFaults;
using Kelvane::test::MemorySerial;

// The order of the members matters: pool is built over the array in packets, and framer over
// serial and pool, so each must exist before its user and outlive it.
struct FramerFixture : ::testing::Test {
    std::unique_ptr<Packet[]> packets = std::make_unique<Packet[]>(2);
    PacketPool pool{packets.get(), 2};
    MemorySerial serial;
    std::unique_ptr<PacketFramer> framer = std::make_unique<PacketFramer>(serial, pool, 0x0A);

    // Runs the framer once; the frame, if any, goes back to the pool after its bytes are copied.
    uint8_t run(std::vector<uint8_t>* frame = nullptr) {
        // Stays null unless Process() completes a frame, so the pointer tells whether there is a
        // packet to copy and free.
        Packet* packet = nullptr;
        const uint8_t status = framer->Process(packet);
        if (packet != nullptr) {
            if (frame != nullptr) {
                frame->assign(static_cast<uint8_t*>(*packet), static_cast<uint8_t*>(*packet) + packet->Size());
            }
            // Needed even when the caller does not want the bytes. After two unreturned packets
            // the pool would be empty and the framer would stop reading.
            pool.Free(*packet);
        }
        return status;
    }
};

TEST_F(FramerFixture, HandsOutWholeFramesAsTheyCameOffTheWire) {
    struct Case {
        const char* name;
        std::vector<uint8_t> before;  // noise in front
        uint8_t command;
        std::vector<uint8_t> payload;
    };
    // The third case has payload bytes equal to the start byte 0x0A. They must be taken as data
    // and must not begin a new frame.
    const std::vector<Case> cases = {
        {"header only", {}, 9, {}},
        {"noise before the start byte", {0x00, 0xFF, 0x55}, 1, {0x41, 0x42}},
        {"start byte inside the payload", {}, 8, {0x0A, 0x0A, 0x0A}},
        {"largest sent frame", {}, 4, std::vector<uint8_t>(1024, 0xA5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> wire = c.before;
        const auto frame = encodeFrame(c.command, c.payload);
        wire.insert(wire.end(), frame.begin(), frame.end());
        serial.feed(wire);
        std::vector<uint8_t> got;
        EXPECT_EQ(run(&got), PacketFramer::RxPacketIsValid);
        // Compared with the frame and not with wire: the three noise bytes of the second case must
        // be gone.
        EXPECT_EQ(got, frame);
        EXPECT_EQ(framer->State(), PacketFramer::StateIdle);
    }
}

TEST_F(FramerFixture, ReportsErrorsAndResynchronises) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bad;
        uint8_t expected;
    };
    const std::vector<uint8_t> payload{1, 2, 3};
    FrameFaults badHeader;
    badHeader.badHeaderCrc = true;
    FrameFaults badPayload;
    badPayload.badPayloadCrc = true;
    FrameFaults tooLong;
    // 65529 is one more than the longest payload accepted below, and 65535 is the largest 16-bit
    // value. Both frames carry no payload, so the refusal cannot wait for the announced bytes to
    // arrive.
    tooLong.announcedLength = 65529;
    FrameFaults longest;
    longest.announcedLength = 65535;
    const std::vector<Case> cases = {
        {"bad header CRC", encodeFrame(1, payload, badHeader), PacketFramer::RxHeaderCrcFailed},
        {"bad payload CRC", encodeFrame(1, payload, badPayload), PacketFramer::RxPayloadCrcFailed},
        {"length 65529", encodeFrame(1, {}, tooLong), PacketFramer::RxPayloadSizeInvalid},
        {"length 65535", encodeFrame(1, {}, longest), PacketFramer::RxPayloadSizeInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serial.feed(c.bad);
        EXPECT_EQ(run(), c.expected);
        EXPECT_EQ(framer->State(), PacketFramer::StateIdle);

        // A good frame after each bad one shows that no byte of the bad frame is left to be taken
        // for part of the next.
        const auto good = encodeFrame(9, {8, 0, 0, 0, 0, 0});
        serial.feed(good);
        std::vector<uint8_t> got;
        EXPECT_EQ(run(&got), PacketFramer::RxPacketIsValid);
        EXPECT_EQ(got, good);
    }
}

TEST_F(FramerFixture, AcceptsTheLongestPayloadThatFitsAPacket) {
    std::vector<uint8_t> payload(65528);
    for (size_t i = 0; i < payload.size(); ++i) {
        // Neighbouring bytes differ (i = 36 gives 252, i = 37 gives 259 - 256 = 3), so a lost or
        // shifted byte shows in the comparison.
        payload[i] = static_cast<uint8_t>(i * 7);
    }
    const auto frame = encodeFrame(35, payload);
    serial.feed(frame);
    std::vector<uint8_t> got;
    EXPECT_EQ(run(&got), PacketFramer::RxPacketIsValid);
    EXPECT_EQ(got, frame);
}

TEST_F(FramerFixture, PartialFrameWaitsForTheRest) {
    const auto frame = encodeFrame(13, {0x00, 0x00, 0x48, 0x41});
    // Eight bytes are enough to complete the header but not the frame, which is why the state
    // below is already StateRxPayload.
    serial.feed(std::vector<uint8_t>(frame.begin(), frame.begin() + 8));
    EXPECT_EQ(run(), PacketFramer::RxPacketWaiting);
    EXPECT_EQ(framer->State(), PacketFramer::StateRxPayload);
    serial.feed(std::vector<uint8_t>(frame.begin() + 8, frame.end()));
    std::vector<uint8_t> got;
    EXPECT_EQ(run(&got), PacketFramer::RxPacketIsValid);
    EXPECT_EQ(got, frame);
}

TEST_F(FramerFixture, ErrorIsReportedOnlyWhenNoLaterStepReplacedIt) {
    FrameFaults badHeader;
    badHeader.badHeaderCrc = true;
    // One run reads past the bad header into the good frame behind it, so the later result
    // replaces the error. The same fault with nothing behind it is reported, as the test above
    // shows.
    auto wire = encodeFrame(1, {1}, badHeader);
    const auto good = encodeFrame(1, {});
    wire.insert(wire.end(), good.begin(), good.end());
    serial.feed(wire);
    EXPECT_EQ(run(), PacketFramer::RxPacketIsValid);
}

TEST_F(FramerFixture, StopsAtTheFirstFrameAndSetsTheReceiveHealthBit) {
    // The health bits are global and earlier frames may have set them, so they are cleared first.
    HalGlobals::gProcessHealth = 0;
    auto wire = encodeFrame(9, {});
    const auto second = encodeFrame(12, {});
    wire.insert(wire.end(), second.begin(), second.end());
    serial.feed(wire);
    std::vector<uint8_t> got;
    EXPECT_EQ(run(&got), PacketFramer::RxPacketIsValid);
    EXPECT_EQ(got[1], 9);
    // The second frame must still be in the port untouched. Reading ahead would lose it, since a
    // run hands out one packet at most.
    EXPECT_EQ(serial.pendingInput(), second.size());
    EXPECT_EQ(HalGlobals::gProcessHealth & HalGlobals::kHealthRxBit, HalGlobals::kHealthRxBit);
    EXPECT_EQ(run(&got), PacketFramer::RxPacketIsValid);
    EXPECT_EQ(got[1], 12);
}

TEST_F(FramerFixture, EmptyPoolReadsNothing) {
    // Takes both packets, so the framer has nowhere to put a frame and has to leave the bytes in
    // the port.
    Packet* a = pool.Allocate();
    Packet* b = pool.Allocate();
    serial.feed(encodeFrame(9, {}));
    EXPECT_EQ(run(), PacketFramer::RxPacketWaiting);
    EXPECT_GT(serial.pendingInput(), 0u);
    pool.Free(*a);
    pool.Free(*b);
}

TEST_F(FramerFixture, RandomBytesNeverBreakIt) {
    // The fixed seed makes a failing sequence repeatable.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(1, 4096);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> noise(static_cast<size_t>(length(random)));
        for (auto& b : noise) {
            // Plenty of start bytes and small lengths so headers and payloads get exercised.
            const int r = byte(random);
            // Of 256 equally likely values, 40 become a start byte and 40 become zero, about 16
            // percent each. The rest, 80 to 255, pass unchanged.
            b = r < 40 ? 0x0A : r < 80 ? 0x00 : static_cast<uint8_t>(r);
        }
        serial.feed(noise);
        // The bound keeps a framer that stops consuming from hanging the test.
        for (int i = 0; i < 10000 && serial.pendingInput() > 0; ++i) {
            run();
        }
    }
    // Whatever state the noise left it in, a clean frame after a long idle run still gets through
    // once any half-received frame has been completed or refused.
    std::vector<uint8_t> flush(70000, 0x00);
    // 70000 zeros are more than the longest payload of 65528, so a half-received frame gets all it
    // waits for, and with no 0x0A among them no new frame begins.
    serial.feed(flush);
    while (serial.pendingInput() > 0) {
        run();
    }
    const auto good = encodeFrame(9, {8, 0, 0, 0, 0, 0});
    serial.feed(good);
    std::vector<uint8_t> got;
    EXPECT_EQ(run(&got), PacketFramer::RxPacketIsValid);
    EXPECT_EQ(got, good);
}

}  // namespace
