// The device back end where the devices are missing or are not what they claim: every failure
// comes back as a negative errno, and the receiver fails its start on it.

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "LinuxSpiGpioPort.h"
#include "LogCapture.h"
#include "RawDataSource.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace Kelvane::test {
namespace {

// The ioctl's own refusal. qemu-user answers an ioctl it does not translate (the SPI and GPIO
// requests among them) with ENOSYS before the kernel sees it, so the emulated run accepts that
// in its place; natively only the kernel's answer passes.
::testing::AssertionResult refusedWith(int result, int expected) {
    const bool emulated = std::string(KELVANE_TEST_EMULATOR).size() > 0;
    if (result == expected || (emulated && result == -ENOSYS)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "result " << result << ", expected " << expected;
}

TEST(LinuxSpiGpioPort, MissingDevicesFailTheirOpen) {
    ScopedSystemRoot root;
    LinuxSpiGpioPort port;
    EXPECT_EQ(port.RequestInputLine(0), -ENODEV);
    EXPECT_EQ(port.ReadLine(), -EBADF);
    EXPECT_EQ(port.OpenSpi(2, 0), -ENOENT);
    uint8_t byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), -EBADF);
    EXPECT_EQ(port.Write(&byte, 1), -EBADF);
    EXPECT_TRUE(refusedWith(port.SetSpeedHz(4000000), -EBADF));
}

TEST(LinuxSpiGpioPort, AFileThatIsNoSpiDeviceRefusesTheBusSetUp) {
    ScopedSystemRoot root;
    ASSERT_EQ(Kelvane::makeDirectories(root.file("/dev")), 0);
    std::ofstream(root.file("/dev/spidev2.0")) << "not a device";
    LinuxSpiGpioPort port;
    ASSERT_EQ(port.OpenSpi(2, 0), 0);
    EXPECT_TRUE(refusedWith(port.SetMode(SpiMode{}), -ENOTTY));
    EXPECT_TRUE(refusedWith(port.SetBitsPerWord(8), -ENOTTY));
    EXPECT_TRUE(refusedWith(port.SetSpeedHz(4000000), -ENOTTY));
}

TEST(LinuxSpiGpioPort, TheReceiverDoesNotStartWithoutTheLine) {
    ScopedSystemRoot root;
    LogCapture log;
    LinuxSpiGpioPort port;
    testing::internal::CaptureStderr();
    RawDataSource source(port);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(source.IsInitialized());
    EXPECT_TRUE(log.contains("Failure accessing GPIO\n"));
    EXPECT_TRUE(log.contains("Failed to initialize SPI data Rx flow control GPIO\n"));
    source.Close();
}

}  // namespace
}  // namespace Kelvane::test
