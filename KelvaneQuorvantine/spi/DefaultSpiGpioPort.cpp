#include <cstdlib>

#include "LinuxSpiGpioPort.h"
#include "SpiGpioPort.h"
#ifdef KELVANE_TEST_HOOKS
#include "SocketSpiGpioPort.h"
#endif

std::unique_ptr<SpiGpioPort> makeSpiGpioPort() {
#ifdef KELVANE_TEST_HOOKS
    // The local run and the program tests put the simulated carrier here; production builds
    // read no environment variable.
    const char* socketPath = std::getenv("KELVANE_SPI_SOCKET");
    if (socketPath != nullptr && *socketPath != '\0') {
        return std::make_unique<SocketSpiGpioPort>(socketPath);
    }
#endif
    return std::make_unique<LinuxSpiGpioPort>();
}
