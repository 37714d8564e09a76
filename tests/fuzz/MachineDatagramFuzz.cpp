// A joined node's receive path: the node joins the in-process simulated machine on the fake
// clock (its loop link bound, as the data-access host does, so commands reach the command
// server), then the input is split into datagrams (a length byte, its top bit multiplying the rest
// by 8, then the bytes) that arrive from the router's address, each followed by a few passes.

#include <vector>

#include "FuzzSupport.h"
#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetClientUNet.h"
#include "NodeTestRig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Kelvane::test;
    MachineSimulator::Options options;
    options.router.statusPeriod1us = 250000;
    options.master.enabled = true;
    options.master.idCount = 5;  // node 4 (a service tool) may speak
    NodeRig rig(true, options);
    rig.run(3000, [] { return GetNetClientUNetState() >= NC_UNET_STATE_ACTIVE; });
    SetMainNetworkLink(1, AN_ROUTE_CLIENT_LOOP, 0, nullptr, 0);
    size_t at = 0;
    while (at < size) {
        const size_t length = (data[at] & 0x7F) * ((data[at] & 0x80) != 0 ? 8u : 1u);
        at++;
        const size_t take = length < size - at ? length : size - at;
        rig.network.deliver(NodeRig::kMachineIp, 42356, std::vector<uint8_t>(data + at, data + at + take));
        at += take;
        rig.run(3);
    }
    rig.run(50);
    return 0;
}
