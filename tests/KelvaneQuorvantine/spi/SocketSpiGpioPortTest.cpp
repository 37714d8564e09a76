// The port of test builds that reaches a simulated carrier over a Unix socket: every call of the
// receiver crosses it (faulty frames and their error bytes included), a missing server is a
// missing line, and a server that goes away fails the calls instead of hanging them.

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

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

}  // namespace
}  // namespace Kelvane::test
