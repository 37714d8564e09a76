// Start-up of the raw-data source: the line before the SPI device, one module load before giving
// up on the device, the bus set-up, and the whole path from the carrier_spi program through the
// socket port into the ring.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "ChildProcess.h"
#include "LogCapture.h"
#include "RawDataSource.h"
#include "RawPacketWriter.h"
#include "SpiReceiver.h"
#include "SystemCalls.h"
#include "TempDir.h"
#include "WeldStreamFile.h"

namespace Kelvane::test {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(RawDataSource, StartsOnTheLineThenTheBusAtMode0With8BitsAt4MHz) {
    ScopedSystemRoot root;
    CarrierSpi carrier;
    carrier.setSpiOpenFailures(1);
    CountingSleeper sleeps;
    RawDataSource source(carrier, sleeps.sleeper());
    ASSERT_TRUE(source.IsInitialized());
    EXPECT_EQ(carrier.spiOpenCalls(), 2);
    EXPECT_EQ(readFile(root.file("/Kelvane/system_calls.log")), "output modprobe spidev\n");
    const CarrierSpi::BusSetup setup = carrier.busSetup();
    EXPECT_EQ(setup.bus, 2u);
    EXPECT_EQ(setup.chipSelect, 0u);
    EXPECT_EQ(setup.mode.clockMode, 0);
    EXPECT_FALSE(setup.mode.chipSelectActiveHigh);
    EXPECT_FALSE(setup.mode.lsbFirst);
    EXPECT_EQ(setup.bitsPerWord, 8);
    EXPECT_EQ(setup.speedHz, 4000000u);
    source.Close();
    EXPECT_FALSE(carrier.lineRequested());
    EXPECT_FALSE(carrier.spiOpen());
}

TEST(RawDataSource, AFailedStartIsReportedAndCloseReturnsAtOnce) {
    struct Case {
        const char* name;
        bool lineMissing;
        std::vector<const char*> logLines;
        int spiOpenCalls;
        const char* systemCalls;
    };
    const std::vector<Case> cases = {
        {"no line",
         true,
         {"[error] Failure accessing GPIO\n", "[error] Failed to initialize SPI data Rx flow control GPIO\n"},
         0,
         ""},
        {"no SPI device, twice",
         false,
         {"[error] Failed to initialize SPI\n"},
         2,
         "output modprobe spidev\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScopedSystemRoot root;
        LogCapture log;
        CarrierSpi carrier;
        carrier.setLineMissing(test.lineMissing);
        carrier.setSpiOpenFailures(2);
        testing::internal::CaptureStderr();
        CountingSleeper sleeps;
        RawDataSource source(carrier, sleeps.sleeper());
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(source.IsInitialized());
        EXPECT_NE(errors.find("[ERROR (3)] in RawDataSource.cpp@ line "), std::string::npos) << errors;
        EXPECT_NE(errors.find(": Failed to initialize SPI for data transfer"), std::string::npos) << errors;
        for (const char* line : test.logLines) {
            EXPECT_TRUE(log.contains(line)) << log.text();
        }
        EXPECT_EQ(carrier.spiOpenCalls(), test.spiOpenCalls);
        EXPECT_EQ(readFile(root.file("/Kelvane/system_calls.log")), test.systemCalls);

        const auto before = std::chrono::steady_clock::now();
        source.Close();
        // Nothing was started, so nothing is waited for (the wait for a thread is 1 s).
        EXPECT_LT(std::chrono::steady_clock::now() - before, milliseconds(500));
        EXPECT_FALSE(log.contains("did not stop"));
        EXPECT_FALSE(carrier.lineRequested());
        EXPECT_FALSE(carrier.spiOpen());
    }
}

// Runs carrier_spi with `arguments` (the socket, "spi.sock" in `dir`, last or before the file)
// and a receiver on its socket; returns the first `count` blocks the receiver takes, once the
// carrier reports them all played.
std::vector<Bytes> blocksFromCarrierSpi(TempDir& dir, std::vector<std::string> arguments, size_t count) {
    const std::string socketPath = dir.file("spi.sock");
    ChildProcess carrier(builtProgram("tests/peers/CarrierSpi/carrier_spi"), arguments, dir.path());
    EXPECT_TRUE(carrier.start());
    if (!carrier.waitForOutput("serving", milliseconds(10000))) {
        ADD_FAILURE() << carrier.stderrText();
        return {};
    }
    EXPECT_EQ(::setenv("KELVANE_SPI_SOCKET", socketPath.c_str(), 1), 0);
    RawDataSource source;
    ::unsetenv("KELVANE_SPI_SOCKET");
    EXPECT_TRUE(source.IsInitialized());
    std::vector<Bytes> blocks = takeBlocks(source, count, milliseconds(20000));
    EXPECT_TRUE(carrier.waitForOutput("played " + std::to_string(count) + " blocks", milliseconds(10000)))
        << carrier.stdoutText();
    source.Close();
    return blocks;
}

TEST(RawDataSource, ReceivesAWeldStreamPlayedByCarrierSpiOverItsSocket) {
    TempDir dir;
    const std::string file = KELVANE_WELDSTREAMS_DIR "/two-blocks.wstream";
    std::vector<WeldStreamRecord> records;
    std::string error;
    ASSERT_TRUE(readWeldStream(file, records, error)) << error;
    ASSERT_EQ(records.size(), 2u);
    const std::vector<Bytes> blocks = blocksFromCarrierSpi(dir, {"--frame-size", "2000", dir.file("spi.sock"), file}, 2);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], records[0].bytes);
    EXPECT_EQ(blocks[1], records[1].bytes);
}

// One generated weld of a second at 10 kHz: ten packets in the 4226-byte layout, indices 1 to 9
// and 0xFFFF on the last.
TEST(RawDataSource, ReceivesAWeldGeneratedByCarrierSpi) {
    TempDir dir;
    const std::vector<Bytes> blocks = blocksFromCarrierSpi(
        dir, {"--full-speed", "--frame-size", "2000", "--weld", "1", "--rate", "10k", dir.file("spi.sock")}, 10);
    ASSERT_EQ(blocks.size(), 10u);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const uint16_t index = i == 9 ? 0xFFFF : static_cast<uint16_t>(i + 1);
        EXPECT_EQ(blocks[i], carrierspi::writePacket(carrierspi::Rate::k10kHz,
                                                     carrierspi::simulationProfile(carrierspi::Rate::k10kHz, 1, index)))
            << "packet " << i;
    }
}

}  // namespace
}  // namespace Kelvane::test
