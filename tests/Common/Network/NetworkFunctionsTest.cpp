/*
 * Tests how the address, mask, gateway, MAC text and link state of a network interface are found.
 * The route, carrier and address files are laid out below the root that ScopedSystemRoot provides,
 * and a fixed address list takes the kernel's place where a test needs chosen entries. The steps
 * from a route line to a dotted gateway address are tested singly. GetNetworkInterface then brings
 * all the sources together in one record.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "Common/Network/NetworkFunctions.h"
#include "FixedInterfaceAddresses.h"
#include "TempDir.h"

namespace {

using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::writeFile;
namespace NF = Common::NetworkFunctions;

// Title line put before the routes of a test, so the data begins on the second line as in the
// kernel's table. Columns are separated by tabs and the gateway is the third.
constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// googletest builds a new fixture for each test, so a file exists only if the test itself wrote
// it. A file left out is a case of its own.
class NetworkFiles : public testing::Test {
  protected:
    void interfaceFile(const std::string& name, const std::string& file, const std::string& content) {
        // The directory must exist before the file is written. create_directories accepts one that
        // is already there, so a test can add several files for the same interface.
        std::filesystem::create_directories(root.file("/sys/class/net/" + name));
        ASSERT_TRUE(writeFile(root.file("/sys/class/net/" + name + "/" + file), content));
    }
    void routes(const std::string& lines) {
        std::filesystem::create_directories(root.file("/proc/net"));
        ASSERT_TRUE(writeFile(root.file("/proc/net/route"), kRouteHeader + lines));
    }
    ScopedSystemRoot root;
};

TEST_F(NetworkFiles, GatewayOfTheInterfacesFirstRoute) {
    // eth10 stands before eth0 to catch a match on part of a name, and eth0 has two routes of
    // which the first counts. The usb0 line ends before the gateway column, ppp0 has six hex
    // digits instead of eight, and the tun0 line stops right after the gateway, with no tab or
    // line break.
    routes(
        "eth10\t00000000\t0A0AA8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "wlan0\t0002A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "usb0\t00000000\n"
        "ppp0\t00000000\t0101A8\t0003\n"
        "tun0\t00000000\t0101A8C0");
    struct Case {
        const char* interface;
        const char* gateway;
    };
    const Case cases[] = {
        {"eth0", "192.168.1.1"},
        {"eth10", "192.168.10.10"},
        {"wlan0", "0.0.0.0"},
        {"eth1", ""},
        {"eth", ""},
        {"usb0", ""},
        {"ppp0", ""},
        {"tun0", "192.168.1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interface);
        EXPECT_EQ(NF::GetInterfaceGateway(c.interface), c.gateway);
    }
}

TEST_F(NetworkFiles, NoRouteFileGivesNoGateway) { EXPECT_EQ(NF::GetInterfaceGateway("eth0"), ""); }

// The text must have exactly eight hex digits, in upper or lower case. fe01a8c0 read backwards by
// pairs is c0, a8, 01, fe, or 192.168.1.254. Seven digits, nine digits, a G or no text at all give
// an empty string.
TEST(GatewaySteps, HexAddressToDottedDecimal) {
    struct Case {
        const char* hex;
        const char* dotted;
    };
    const Case cases[] = {{"0101A8C0", "192.168.1.1"},
                          {"00000000", "0.0.0.0"},
                          {"fe01a8c0", "192.168.1.254"},
                          {"FFFFFFFF", "255.255.255.255"},
                          {"0101A8C", ""},
                          {"0101A8C0F", ""},
                          {"0101A8CG", ""},
                          {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(NF::GetIpAddressFromHexAddress(c.hex), c.dotted);
    }
}

TEST(GatewaySteps, LineSearchCutsLongLinesAndMatchesWholeNames) {
    // The first line is longer than the limit of 255 and must not end the search. A space also
    // ends an interface name, so the second line is the match and the third is not reached.
    std::istringstream file(std::string(300, 'x') + "\neth0 \tlong\neth0\t1\t2\n");
    std::string line;
    ASSERT_TRUE(NF::GetLineOfInterfaceGateway(file, "eth0", 255, line));
    EXPECT_EQ(line, "eth0 \tlong");
    std::istringstream longLine("eth0\t" + std::string(300, 'y'));
    ASSERT_TRUE(NF::GetLineOfInterfaceGateway(longLine, "eth0", 255, line));
    // The line has 5 + 300 = 305 characters and is cut to the limit.
    EXPECT_EQ(line.size(), 255u);
    // The gateway field starts after the second tab. Here the tabs are at 1 and 3, so it starts at
    // 4; its end is the next tab or, as in the line below, the end of the text.
    EXPECT_EQ(NF::GetStartIndexOfGatewaySubstring("a\tb\tc"), 4u);
    EXPECT_EQ(NF::GetEndIndexOfGatewaySubstring("a\tb\tc", 4), 5u);
    EXPECT_EQ(NF::GetEndIndexOfGatewaySubstring("a\tb\tcc\td", 4), 6u);
    // With a single tab there is no third field.
    EXPECT_EQ(NF::GetStartIndexOfGatewaySubstring("a\tb"), std::string::npos);
}

TEST_F(NetworkFiles, CarrierAndAddressFiles) {
    interfaceFile("eth0", "carrier", "1\n");
    interfaceFile("eth1", "carrier", "0\n");
    interfaceFile("eth0", "address", "00:11:22:33:44:55\n");
    EXPECT_TRUE(NF::IsInterfaceConnected("eth0"));
    EXPECT_FALSE(NF::IsInterfaceConnected("eth1"));
    // A missing carrier file counts as not connected.
    EXPECT_FALSE(NF::IsInterfaceConnected("wlan0"));
    // The text is returned as the file holds it, line break included.
    EXPECT_EQ(NF::GetInterfaceMacAddress("eth0"), "00:11:22:33:44:55\n");
    EXPECT_EQ(NF::GetInterfaceMacAddress("wlan0"), "");
}

// A fixed interface address list in place of the kernel's.
class FixedAddressList : public NetworkFiles {
  protected:
    static sockaddr_in v4(const char* dotted) { return Kelvane::test::FixedInterfaceAddresses::v4(dotted); }
    void add(const char* name, sockaddr* address, sockaddr* mask) { addresses.add(name, address, mask); }

    Kelvane::test::FixedInterfaceAddresses addresses;
};

TEST_F(FixedAddressList, FillsTheRecordFromTheIPv4EntryAndTheFiles) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    sockaddr_in other = v4("10.9.9.9"), otherMask = v4("255.0.0.0");
    sockaddr_in first = v4("10.0.0.4"), firstMask = v4("255.255.0.0");
    sockaddr_in second = v4("10.0.0.5"), secondMask = v4("255.255.255.0");
    add("eth0", nullptr, nullptr);
    add("eth0", reinterpret_cast<sockaddr*>(&v6), nullptr);
    add("eth00", reinterpret_cast<sockaddr*>(&other), reinterpret_cast<sockaddr*>(&otherMask));
    add("eth0", reinterpret_cast<sockaddr*>(&first), reinterpret_cast<sockaddr*>(&firstMask));
    add("eth0", reinterpret_cast<sockaddr*>(&second), reinterpret_cast<sockaddr*>(&secondMask));
    interfaceFile("eth0", "carrier", "1\n");
    interfaceFile("eth0", "address", "00:11:22:33:44:55\n");
    routes("eth0\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");

    Common::NetworkInterface record;
    EXPECT_EQ(NF::GetNetworkInterface("eth0", record), 0);
    EXPECT_EQ(record.ipAddress, "10.0.0.5");
    EXPECT_EQ(record.subnetMask, "255.255.255.0");
    // The route's 0100000A read backwards by pairs is 0A, 00, 00, 01.
    EXPECT_EQ(record.gateway, "10.0.0.1");
    EXPECT_EQ(record.macAddress, "00:11:22:33:44:55\n");
    EXPECT_TRUE(record.isConnected);
    EXPECT_EQ(addresses.released, 1);
}

TEST_F(FixedAddressList, UnknownNameOrUnreadableListLeavesTheRecord) {
    sockaddr_in address = v4("10.0.0.4");
    add("eth0", reinterpret_cast<sockaddr*>(&address), nullptr);
    Common::NetworkInterface record;
    record.ipAddress = "kept";
    // Names are compared with regard to case. A name that is not in the list is no error: the
    // result is 0 and the record stays as it was.
    EXPECT_EQ(NF::GetNetworkInterface("ETH0", record), 0);
    EXPECT_EQ(record.ipAddress, "kept");
    addresses.failList = true;
    EXPECT_EQ(NF::GetNetworkInterface("eth0", record), -1);
    EXPECT_EQ(record.ipAddress, "kept");
    // Two queries but one release: the failed query got no list that it could give back.
    EXPECT_EQ(addresses.released, 1);
}

// Uses the real address list of the machine, so it needs an interface named lo with the usual
// loopback address.
TEST_F(NetworkFiles, LoopbackFromTheKernel) {
    Common::NetworkInterface record;
    ASSERT_EQ(NF::GetNetworkInterface("lo", record), 0);
    EXPECT_EQ(record.ipAddress, "127.0.0.1");
    EXPECT_EQ(record.subnetMask, "255.0.0.0");
}

}  // namespace
