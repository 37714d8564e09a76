// The port of test builds that reaches a simulated carrier over a Unix socket: every call of the
// receiver crosses it (faulty frames and their error bytes included, and the waits for the
// line), a missing server is a missing line, a server that goes away fails the calls instead of
// hanging them, and a receiver that replaces one killed mid-exchange gets the whole stream.

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "CarrierSpiServer.h"
#include "LogCapture.h"
#include "SocketSpiGpioPort.h"
#include "SpiReceiver.h"
#include "TempDir.h"

namespace Kelvane::test {
namespace {

TEST(SocketSpiGpioPort, CarriesTheReceiversCallsToTheCarrierAndBack) {
    TempDir dir;
    LogCapture log;
    CarrierSpi::Options options;
    options.split = carrierspi::Split::FixedSize;
    options.frameSize = 2000;
    CarrierSpi carrier(options);
    carrier.badChecksumOnFrame(1);
    auto server = std::make_unique<CarrierSpiServer>(carrier, dir.file("spi.sock"));
    ASSERT_TRUE(server->listening());

    SocketSpiGpioPort port(dir.file("spi.sock"));
    CountingSleeper sleeps;
    RawDataSource source(port, sleeps.sleeper());
    ASSERT_TRUE(source.IsInitialized());
    EXPECT_EQ(carrier.busSetup().speedHz, 4000000u);
    const Bytes block = pattern(4226, 3);
    carrier.queueBlock(block);
    EXPECT_EQ(takeBlocks(source, 1), std::vector<Bytes>{block});
    EXPECT_EQ(carrier.errorBytes(), Bytes{SPIDataFrame::InvalidCRC});

    // The carrier goes away: the receiver reads a clear line, cycles on, and stops when asked.
    server.reset();
    source.SetHealth(false);
    EXPECT_TRUE(waitFor([&] { return source.GetHealth(); }));
    source.Close();
    EXPECT_FALSE(log.contains("did not stop"));
}

TEST(SocketSpiGpioPort, NoServerIsNoLine) {
    TempDir dir;
    SocketSpiGpioPort port(dir.file("nobody.sock"));
    EXPECT_EQ(port.RequestInputLine(0), -ENODEV);
    EXPECT_EQ(port.ReadLine(), -ENOTCONN);
    EXPECT_EQ(port.OpenSpi(2, 0), -ENOTCONN);
}

TEST(SocketSpiGpioPort, WaitsForTheLineAtTheCarrier) {
    TempDir dir;
    CarrierSpi carrier;
    CarrierSpiServer server(carrier, dir.file("spi.sock"));
    ASSERT_TRUE(server.listening());
    SocketSpiGpioPort port(dir.file("spi.sock"));
    ASSERT_EQ(port.RequestInputLine(0), 0);
    EXPECT_EQ(port.WaitLineSet(milliseconds(1)), 0);  // the time-out passes
    carrier.queueBlock(Bytes{1});
    EXPECT_EQ(port.WaitLineSet(milliseconds(1000)), 0);
    EXPECT_EQ(port.ReadLine(), 1);
    EXPECT_EQ(carrier.lineWaits(), 2);
    EXPECT_EQ(carrier.longestLineWait(), milliseconds(1000));
}

// The first receiver is killed -9 part way through an exchange: its socket closes with no free
// of the line or the device. The carrier's next receiver is a fresh program.
TEST(SocketSpiGpioPort, AReceiverAfterOneKilledMidExchangeGetsEveryBlock) {
    struct Case {
        const char* name;
        size_t bytesClocked;  // by the killed receiver, after finding the line set
        bool wroteErrorByte;  // then answered the frame with InvalidCRC
    };
    // 626 bytes of one value: neither the payload nor its checksum holds a start byte, so a
    // receiver that started on the frame's tail would hunt through it and beyond.
    const Bytes first(626, 0x11);
    const Bytes second(300, 0x22);
    const size_t frameSize = 1 + 4 + first.size() + 2;
    const std::vector<Case> cases = {
        {"in the header", 3, false},
        {"in the payload", 200, false},
        {"after the frame's last byte", frameSize, false},
        {"while the line is held after its error byte", frameSize, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempDir dir;
        LogCapture log;
        CarrierSpi::Options options;
        options.clearDelay = 1 << 30;  // a carrier slow to drop its line after an error byte
        CarrierSpi carrier(options);
        CarrierSpiServer server(carrier, dir.file("spi.sock"));
        ASSERT_TRUE(server.listening());
        carrier.queueBlock(first);
        carrier.queueBlock(second);
        {
            SocketSpiGpioPort killed(dir.file("spi.sock"));
            ASSERT_EQ(killed.RequestInputLine(0), 0);
            ASSERT_EQ(killed.OpenSpi(2, 0), 0);
            ASSERT_EQ(killed.ReadLine(), 1);
            Bytes clocked(test.bytesClocked);
            ASSERT_EQ(killed.Read(clocked.data(), clocked.size()), 0);
            EXPECT_EQ(clocked[0], 0xA5);
            if (test.wroteErrorByte) {
                const uint8_t error = SPIDataFrame::InvalidCRC;
                ASSERT_EQ(killed.Write(&error, 1), 0);
            }
        }
        SocketSpiGpioPort port(dir.file("spi.sock"));
        CountingSleeper sleeps;
        RawDataSource source(port, sleeps.sleeper());
        ASSERT_TRUE(source.IsInitialized());
        EXPECT_EQ(takeBlocks(source, 2), (std::vector<Bytes>{first, second}));
        source.SetHealth(false);
        EXPECT_TRUE(waitFor([&] { return source.GetHealth(); }));
        source.Close();
        EXPECT_FALSE(log.contains("did not stop"));
    }
}

}  // namespace
}  // namespace Kelvane::test
