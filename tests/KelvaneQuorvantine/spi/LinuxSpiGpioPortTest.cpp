// The device back end where the devices are missing or are not what they claim: every failure
// comes back as a negative errno, and the receiver fails its start on it. The wait for the line,
// on a GPIO chip stood in for by fake libgpiod calls: edge events when the chip gives them, a
// plain input and one warning when it does not.

#include <gpiod.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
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
    if (result == expected || (emulated() && result == -ENOSYS)) {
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

// A GPIO chip of one line, in place of libgpiod: it refuses edge events when told to, and
// answers the waits as told. One test at a time uses it.
struct FakeGpio {
    int edgeErrno = 0;   // refuses the edge request with this errno when non-zero
    int waitResult = 0;  // of gpiod_line_event_wait; -1 fails with waitErrno
    int waitErrno = 0;
    int edgeRequests = 0, inputRequests = 0, eventReads = 0, releases = 0;
    timespec lastTimeout{};
};
FakeGpio* gFake = nullptr;
int gChipToken, gLineToken;

const GpiodCalls& fakeCalls() {
    static const GpiodCalls calls = {
        [](const char*) { return reinterpret_cast<gpiod_chip*>(&gChipToken); },
        [](gpiod_chip*, unsigned int) { return reinterpret_cast<gpiod_line*>(&gLineToken); },
        [](gpiod_line*, const char*) {
            ++gFake->edgeRequests;
            errno = gFake->edgeErrno;
            return gFake->edgeErrno != 0 ? -1 : 0;
        },
        [](gpiod_line*, const char*) {
            ++gFake->inputRequests;
            return 0;
        },
        [](gpiod_line*) { return 1; },
        [](gpiod_line*, const timespec* timeout) {
            gFake->lastTimeout = *timeout;
            errno = gFake->waitErrno;
            return gFake->waitResult;
        },
        [](gpiod_line*, gpiod_line_event*, unsigned int) {
            ++gFake->eventReads;
            return 1;
        },
        [](gpiod_line*) { ++gFake->releases; },
        [](gpiod_chip*) {},
    };
    return calls;
}

TEST(LinuxSpiGpioPort, WaitsOnEdgeEventsOrLeavesTheLineToBePolled) {
    struct Case {
        const char* name;
        FakeGpio chip;
        int expectedWait;
        int inputRequests;
        int eventReads;
        bool warned;
    };
    const std::vector<Case> cases = {
        {"edges: the time-out passes", {0, 0, 0}, 0, 0, 0, false},
        {"edges: a rise ends the wait and is read off", {0, 1, 0}, 0, 0, 1, false},
        {"edges: a signal ends the wait", {0, -1, EINTR}, 0, 0, 0, false},
        {"edges: the wait fails", {0, -1, EIO}, -EIO, 0, 0, false},
        {"no edge events: a plain input, polled", {EINVAL, 0, 0}, -EOPNOTSUPP, 1, 0, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScopedSystemRoot root;
        LogCapture log;
        FakeGpio chip = test.chip;
        gFake = &chip;
        {
            LinuxSpiGpioPort port(LinuxSpiGpioPaths{}, fakeCalls());
            EXPECT_EQ(port.WaitLineSet(std::chrono::milliseconds(10)), -EBADF);  // no line yet
            ASSERT_EQ(port.RequestInputLine(0), 0);
            EXPECT_EQ(port.ReadLine(), 1);
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(port.WaitLineSet(std::chrono::milliseconds(10)), test.expectedWait);
            }
            EXPECT_EQ(chip.edgeRequests, 1);
            EXPECT_EQ(chip.inputRequests, test.inputRequests);
            EXPECT_EQ(chip.eventReads, 2 * test.eventReads);
            if (test.inputRequests == 0) {
                EXPECT_EQ(chip.lastTimeout.tv_sec, 0);
                EXPECT_EQ(chip.lastTimeout.tv_nsec, 10000000);
            }
            const char* warning = "GPIO line 0 of ";
            EXPECT_EQ(log.count(warning), test.warned ? 1 : 0) << log.text();
            if (test.warned) {
                EXPECT_TRUE(log.contains("gives no edge events (errno 22); polling it every 100 us"))
                    << log.text();
            }
        }
        EXPECT_EQ(chip.releases, 1);
        gFake = nullptr;
    }
}

}  // namespace
}  // namespace Kelvane::test
