/*
 * Checks how the link chooses its network interface, how it reads its test setting from text, and
 * which source addresses it accepts. The setting is shared by the whole process, so the test that
 * changes it puts the default back at the end.
 */
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/socket.h>

#include <vector>

#include "Hardware/ENetLinkSetting.h"
#include "NodeTestRig.h"

namespace {

using Kelvane::test::MemoryNetwork;
using Kelvane::test::nodeIp;

TEST(ENetLinkSetting, InterfaceRule) {
    const uint32_t slash16 = nodeIp(255, 255, 0, 0);
    const uint32_t slash24 = nodeIp(255, 255, 255, 0);
    struct Case {
        const char* name;
        std::vector<ENET_INTERFACE_T> list;
        int chosen;
        uint32_t broadcast;
    };
    const Case cases[] = {
        {"link-local after another",
         {MemoryNetwork::interface("eth0", nodeIp(192, 168, 1, 5), slash24),
          MemoryNetwork::interface("eth1", nodeIp(169, 254, 10, 20), slash16)},
         1,
         nodeIp(169, 254, 255, 255)},
        {"/24 inside 169.254 with third octet not 0",
         {MemoryNetwork::interface("eth1", nodeIp(169, 254, 3, 7), slash24)},
         -1,
         0},
        {"/24 with third octet 0",
         {MemoryNetwork::interface("eth1", nodeIp(169, 254, 0, 9), slash24)},
         0,
         nodeIp(169, 254, 0, 255)},
        {"loopback",
         {MemoryNetwork::interface("lo", nodeIp(169, 254, 1, 1), slash16,
                                   IFF_UP | IFF_BROADCAST | IFF_LOOPBACK)},
         -1,
         0},
        {"down", {MemoryNetwork::interface("eth1", nodeIp(169, 254, 1, 1), slash16, IFF_BROADCAST)}, -1, 0},
        {"no broadcast", {MemoryNetwork::interface("eth1", nodeIp(169, 254, 1, 1), slash16, IFF_UP)}, -1, 0},
        {"IPv6", {MemoryNetwork::interface("eth1", nodeIp(169, 254, 1, 1), slash16, 0, AF_INET6)}, -1, 0},
        {"no name", {MemoryNetwork::interface("", nodeIp(169, 254, 1, 1), slash16)}, -1, 0},
        {"all ones", {MemoryNetwork::interface("eth1", 0xFFFFFFFFu, slash16)}, -1, 0},
        {"none", {}, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int chosen = SelectENetInterface(c.list.data(), static_cast<uint32_t>(c.list.size()), 0);
        EXPECT_EQ(chosen, c.chosen);
        // A result of -1 means that no entry is usable, so it must not be used as an index.
        if (chosen >= 0) {
            EXPECT_EQ(GetENetInterfaceBroadcast(&c.list[chosen]), c.broadcast);
        }
    }
    ENET_INTERFACE_T noMask = MemoryNetwork::interface("eth1", nodeIp(169, 254, 1, 1), slash16);
    noMask.HasNetmask = false;
    EXPECT_FALSE(ENetInterfaceIsUsable(&noMask));
}

TEST(ENetLinkSetting, ParsesTheEnvironmentForm) {
    ENET_LINK_SETTING_T setting{};
    ASSERT_TRUE(
        ParseENetLinkSetting("bind=127.0.0.1:0;peer=127.0.0.2:42356;mac=00:11:22:33:44:5a", &setting));
    EXPECT_TRUE(setting.Test);
    EXPECT_EQ(setting.BindIp, nodeIp(127, 0, 0, 1));
    // Port 0 is accepted for the bind address, where it lets the system pick a port, but the list
    // below shows it refused for the peer.
    EXPECT_EQ(setting.BindPort, 0);
    EXPECT_EQ(setting.PeerIp, nodeIp(127, 0, 0, 2));
    EXPECT_EQ(setting.PeerPort, 42356);
    EXPECT_EQ(setting.Mac[5], 0x5A);
    // In order: empty text, no MAC, peer port 0, an octet above 255, a MAC of five bytes, an
    // unknown extra key and a port above 65535.
    const char* bad[] = {
        "",
        "bind=127.0.0.1:0;peer=127.0.0.2:42356",
        "bind=127.0.0.1:0;peer=127.0.0.2:0;mac=00:11:22:33:44:55",
        "bind=127.0.0.256:0;peer=127.0.0.2:1;mac=00:11:22:33:44:55",
        "bind=127.0.0.1:0;peer=127.0.0.2:1;mac=00:11:22:33:44",
        "bind=127.0.0.1:0;peer=127.0.0.2:1;mac=00:11:22:33:44:55;extra=1",
        "bind=127.0.0.1:70000;peer=127.0.0.2:1;mac=00:11:22:33:44:55",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        ENET_LINK_SETTING_T untouched{};
        EXPECT_FALSE(ParseENetLinkSetting(text, &untouched));
        // A refused text must not leave Test set, since that flag changes which sources are
        // accepted.
        EXPECT_FALSE(untouched.Test);
    }
}

TEST(ENetLinkSetting, SourcesFollowTheSetting) {
    SetENetLinkSetting(nullptr);
    EXPECT_TRUE(ENetSourceIsAllowed(nodeIp(169, 254, 1, 1)));
    EXPECT_FALSE(ENetSourceIsAllowed(nodeIp(127, 0, 0, 2)));
    ENET_LINK_SETTING_T test{};
    // Test mode swaps the accepted range instead of widening it: loopback sources are taken and
    // link-local ones are now refused.
    test.Test = true;
    SetENetLinkSetting(&test);
    EXPECT_FALSE(ENetSourceIsAllowed(nodeIp(169, 254, 1, 1)));
    EXPECT_TRUE(ENetSourceIsAllowed(nodeIp(127, 0, 0, 2)));
    SetENetLinkSetting(nullptr);
}

}  // namespace
