// The UDP link's receive side: the input is split into datagrams (a length byte, then that many
// bytes) that arrive from a link-local sender through the in-memory network; each one the link
// keeps must come up as a frame whose made-up header matches its bytes.

#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "Hardware/ENet.h"
#include "Hardware/ENetLinkSetting.h"
#include "Hardware/Hardware.h"
#include "NodeTestRig.h"

namespace {

uint32_t gHandedUp;

bool checkFrame(uint16_t, uint16_t, uint8_t* frame, uint8_t*, uint32_t length) {
    const uint32_t udpLength = (static_cast<uint32_t>(frame[38]) << 8) | frame[39];
    if (length + 14 > 612 || udpLength + 34 != length + 14) {
        std::abort();
    }
    gHandedUp++;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Kelvane::test;
    FakeNodeClock clock;
    MemoryNetwork network;
    ConsoleCapture console;
    LinkDriver driver(&clock);
    SetENetLinkSetting(nullptr);
    network.addLinkLocalInterface();
    InitializeHardware();
    ConfigureHardware();
    ENetData.RxFrameFunction = checkFrame;
    for (int i = 0; i < 1000 && ENetData.State != ENET_STATE_READY; i++) {
        driver.pass();
    }
    gHandedUp = 0;
    size_t at = 0;
    while (at < size) {
        // Lengths above 255 are reached by doubling: the top bit of the length byte.
        const size_t length = (data[at] & 0x7F) * ((data[at] & 0x80) != 0 ? 8u : 1u);
        at++;
        const size_t take = length < size - at ? length : size - at;
        network.deliver(nodeIp(169, 254, 1, 1), 42356, std::vector<uint8_t>(data + at, data + at + take));
        at += take;
    }
    driver.pass();
    driver.pass();
    ShutdownHardware();
    return 0;
}
