/*
 * Tests LinuxSerial first by the termios settings it builds, then over a simulated line.
 * CarrierSimulator supplies the device path that the port opens, sends raw bytes for the port to
 * read, and decodes the frames the port writes. The tests cover exclusive use of a device, a
 * missing device, the timing of both read modes, and writing faster than the other side reads.
 */
#include "LinuxSerial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "CarrierFrameCodec.h"
#include "CarrierSimulator.h"

namespace {

using Kelvane::test::CarrierSimulator;
using namespace std::chrono_literals;

// The tests share these settings and vary just the access mode. The last two values end up as
// VTIME 1 and VMIN 32, as the first test checks.
LinuxSerial::TYPEDEF_Struct_uartConfig halConfig(LinuxSerial::TYPEDEF_E_uartAccessOpt access) {
    return {access, B115200, LinuxSerial::Format_8N1, LinuxSerial::NoFlowControl, LinuxSerial::RawMode, 1, 32};
}

TEST(LinuxSerial, BuildsTheHalSettingsFromTheConfigurationAlone) {
    // Built without a path, so the settings can be checked with no device present.
    LinuxSerial port;
    port.SetALLUartConfigs(halConfig(LinuxSerial::NonBlockRdWr));
    const struct termios& t = port.UartConfig();
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // 8N1 in termios terms: CS8 is set, while the parity, second stop bit and hardware flow
    // control flags stay clear.
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(t.c_lflag, 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_NE(t.c_iflag & IGNBRK, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 32);
    EXPECT_EQ(t.c_cc[VTIME], 1);
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
}

TEST(LinuxSerial, SecondPortOnTheSameDeviceIsRefusedWhileTheFirstHoldsIt) {
    CarrierSimulator simulator;
    LinuxSerial first(simulator.slavePath(), halConfig(LinuxSerial::NonBlockRdWr));
    ASSERT_TRUE(first.IsReady());
    LinuxSerial second(simulator.slavePath(), halConfig(LinuxSerial::NonBlockRdWr));
    EXPECT_FALSE(second.IsReady());
    uint8_t byte = 0;
    EXPECT_FALSE(second.ReadByte(byte));

    // Closing gives up the hold on the device. The second port kept its path and settings from
    // construction, so it can connect without being given them again.
    first.CloseUart();
    EXPECT_EQ(second.ConnectUart(), 0);
    EXPECT_TRUE(second.IsReady());
}

TEST(LinuxSerial, MissingDeviceLeavesAPortThatReadsNothing) {
    LinuxSerial port("/nonexistent/tty", halConfig(LinuxSerial::NonBlockRdWr));
    EXPECT_FALSE(port.IsReady());
    uint8_t byte = 0;
    EXPECT_FALSE(port.ReadByte(byte));
    const uint8_t data[2] = {1, 2};
    port.WriteBytes(data, 2);  // does nothing, must not crash
}

TEST(LinuxSerial, NonBlockingReadReturnsAtOnceAndThenReadsWhatCame) {
    CarrierSimulator simulator;
    LinuxSerial port(simulator.slavePath(), halConfig(LinuxSerial::NonBlockRdWr));
    ASSERT_TRUE(port.IsReady());
    uint8_t byte = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.ReadByte(byte));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 90ms);  // well below one VTIME tenth

    simulator.sendRaw({0x42});
    bool got = false;
    // Arrival through the simulator takes a moment, so this polls up to 200 times at 5 ms, about
    // one second, before giving up.
    for (int i = 0; i < 200 && !got; ++i) {
        got = port.ReadByte(byte);
        if (!got) {
            std::this_thread::sleep_for(5ms);
        }
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(byte, 0x42);
}

TEST(LinuxSerial, BlockingReadWithTimeOutWaitsAboutVtimeTenths) {
    CarrierSimulator simulator;
    LinuxSerial port(simulator.slavePath(), halConfig(LinuxSerial::BlockReadwTimeout));
    ASSERT_TRUE(port.IsReady());
    uint8_t byte = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.ReadByte(byte));
    const auto waited = std::chrono::steady_clock::now() - start;
    // VTIME counts tenths of a second, so 1 means about 100 ms; the lower bound leaves 10 ms of
    // slack.
    EXPECT_GE(waited, 90ms);
    EXPECT_LT(waited, 1s);

    simulator.sendRaw({0x5A});
    // One byte is enough for success: the read does not hold out for the 32 given as VMIN.
    EXPECT_TRUE(port.ReadByte(byte));
    EXPECT_EQ(byte, 0x5A);
}

TEST(LinuxSerial, FramesWrittenIntoAFullBufferAllArriveWhole) {
    CarrierSimulator simulator;
    simulator.setSilent(true);
    LinuxSerial port(simulator.slavePath(), halConfig(LinuxSerial::NonBlockRdWr));
    ASSERT_TRUE(port.IsReady());

    // The reader rests for 200 ms while 100 frames of 1032 bytes, 103200 in all, are written, so
    // the writer runs ahead and must cope with a buffer that takes no more.
    simulator.pauseReads(200ms);
    constexpr int kFrames = 100;
    for (int i = 0; i < kFrames; ++i) {
        std::vector<uint8_t> payload(1024);
        for (size_t j = 0; j < payload.size(); ++j) {
            payload[j] = static_cast<uint8_t>(i + j);
        }
        const auto frame = Kelvane::test::encodeFrame(4, payload);
        // 1024 payload bytes plus 8 bytes of framing.
        ASSERT_EQ(frame.size(), 1032u);
        port.WriteBytes(frame.data(), static_cast<uint16_t>(frame.size()));
    }
    ASSERT_TRUE(simulator.waitForCount(4, kFrames, 5s));
    EXPECT_EQ(simulator.badFrames(), 0u);
    const auto frames = simulator.receivedOf(4);
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(frames[i].frame.payload.size(), 1024u);
        // Each payload starts with its frame number, so frame 3 starts with 3; a lost, repeated or
        // reordered frame would break the match.
        EXPECT_EQ(frames[i].frame.payload[0], static_cast<uint8_t>(i));
    }
}

}  // namespace
