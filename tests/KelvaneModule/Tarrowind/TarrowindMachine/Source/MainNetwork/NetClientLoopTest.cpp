// The loop link: the local host's link 1 takes link 0's node ID, sees the master's status over
// the loop, and its frames reach the machine through the router.
#include <gtest/gtest.h>

#include "MachineDatagramCodec.h"
#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetClientLoop.h"
#include "MainNetwork/NetClientUNet.h"
#include "MainNetwork/NetSystem.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

TEST(NetClientLoop, HostLinkFollowsLinkZeroAndCarriesFramesBothWays) {
    MachineSimulator::Options options;
    options.router.statusPeriod1us = 250000;
    options.master.enabled = true;
    options.master.idCount = 4;
    NodeRig rig(true, options);
    EXPECT_FALSE(SetMainNetworkLink(0, AN_ROUTE_CLIENT_LOOP, 0, nullptr, 0));
    ASSERT_TRUE(SetMainNetworkLink(1, AN_ROUTE_CLIENT_LOOP, 0, nullptr, 0));
    EXPECT_FALSE(SetMainNetworkLink(1, AN_ROUTE_CLIENT_LOOP, 0, nullptr, 0))
        << "the link already has a route";
    ASSERT_TRUE(rig.run(3000, [] { return MainNetworkData[1].SystemNodeID == 1; }));
    EXPECT_EQ(GetNetClientLoopStatus(1), AN_STATUS_FLAG_UP | AN_STATUS_FLAG_ACTIVE);

    ASSERT_TRUE(rig.run(2100, [] { return MainNetworkData[1].StatusCounter >= 1; }))
        << "the master's status reaches link 1 over the loop";
    EXPECT_EQ(MainNetworkData[1].SystemClass, 24);

    // A query from the host to node 0 leaves through the router.
    uint8_t query[5] = {0x09, 1, 0, 2, 1};
    const size_t from = rig.machine().systemFrames().size();
    EXPECT_TRUE(TxNetClientLoopMessage(1, query, 1));
    rig.run(5);
    ASSERT_EQ(rig.machine().systemFrames().size(), from + 1);
    EXPECT_EQ(hexText(rig.machine().systemFrames().back()), "09 01 00 02 01");

    uint8_t foreign[5] = {0x09, 252, 0, 2, 1};
    EXPECT_TRUE(TxNetClientLoopMessage(1, foreign, 1));
    rig.run(5);
    EXPECT_EQ(rig.machine().systemFrames().size(), from + 1) << "source 252 never loops";

    ReleaseMainNetworkLink(1);
    EXPECT_EQ(MainNetworkData[1].Route, 0);
}

}  // namespace
