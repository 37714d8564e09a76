/*
 * Checks the network queries that build shell pipelines and read their output, without running a
 * shell. A fixture installs a command hook that looks the exact command text up in a table and
 * records it, so both the command sent and the parsing of its answer are tested. Link state and
 * the ifconfig listing come from files below a temporary system root. Tests must fill the table or
 * the callback before calling a query.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "Common/Helper/InterfaceShellQueries.h"
#include "SystemCalls.h"
#include "TempDir.h"

namespace {

using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::writeFile;

// Answers each command from a table; records what was asked.
class ShellAnswers : public testing::Test {
  protected:
    // The hook captures this, so it must not outlive the fixture; TearDown replaces it before the
    // object is destroyed.
    void SetUp() override {
        Kelvane::SystemCalls calls;
        calls.runCommandOutput = [this](const std::string& command, std::string& out) {
            asked.push_back(command);
            const auto found = answers.find(command);
            // An unlisted command still returns 0 but with no output, which is how an unknown
            // interface appears to the queries.
            out = found == answers.end() ? "" : found->second;
            // Calling an empty std::function throws, and most tests set no callback.
            if (onCommand) {
                onCommand(command);
            }
            return 0;
        };
        Kelvane::setSystemCalls(calls);
    }
    void TearDown() override { Kelvane::setSystemCalls(Kelvane::recordingSystemCalls("")); }

    // Keys must match the generated commands character for character, including the escaped
    // backslash in the awk patterns.
    std::map<std::string, std::string> answers;
    std::vector<std::string> asked;
    std::function<void(const std::string&)> onCommand;
};

TEST_F(ShellAnswers, EachQueryRunsItsCommandAndReadsItsOutput) {
    answers = {
        {"ip address show eth0 | awk '/inet\\>/ {print $2}' | awk -F/ '{print $1}'", "192.168.1.5\n"},
        {"ip address show eth0 | awk '/inet\\>/ {print $2}' | awk -F/ '{print $2}'", "20\n"},
        {"ip route | awk '/default/ {print}' | awk '/eth0/ {print $3}'", "192.168.1.1\n"},
        {"ip address show eth0 | awk '/ether/ {print $2}'", "00:11:22:33:44:55\n"},
        {"grep eth0 -A5 /etc/network/interfaces | awk '/dns-nameservers/ {print $2}'", "8.8.8.8\n"},
        {"cat /etc/network/interfaces | grep iface | awk '/eth0/ {print $4}'", "dhcp\n"},
        {"ip link show eth0 | awk '{print $9}'", "UP\n"},
    };
    EXPECT_EQ(GetInterfaceIpAddress("eth0"), "192.168.1.5");
    // A prefix of 20 sets 8 + 8 + 4 bits, and four leading bits make the third part 240.
    EXPECT_EQ(GetInterfaceSubnetMask("eth0"), "255.255.240.0");
    EXPECT_EQ(GetInterfaceGateway("eth0"), "192.168.1.1");
    EXPECT_EQ(GetInterfaceMacAddress("eth0"), "00:11:22:33:44:55");
    EXPECT_EQ(GetInterfaceDNSAddress("eth0"), "8.8.8.8");
    EXPECT_TRUE(GetInterfaceIsDhcpDynamic("eth0"));
    EXPECT_TRUE(IsInterfaceUp("eth0"));
    // The table has no wlan0 commands, so these two queries see no output and must answer false.
    EXPECT_FALSE(GetInterfaceIsDhcpDynamic("wlan0"));
    EXPECT_FALSE(IsInterfaceUp("wlan0"));
    // The wlan0 commands were left out of the table on purpose and are skipped; the eth0 ones must
    // have hit an entry, so a changed pipeline is named here.
    for (const std::string& command : asked) {
        if (command.find("wlan0") == std::string::npos) {
            EXPECT_EQ(answers.count(command), 1u) << command;
        }
    }
}

TEST_F(ShellAnswers, SubnetMaskFromThePrefixLength) {
    const std::string query = "ip address show eth0 | awk '/inet\\>/ {print $2}' | awk -F/ '{print $2}'";
    struct Case {
        const char* output;
        const char* mask;
    };
    // The prefix is valid from 1 to 32, with or without a newline, and the first line wins when an
    // interface lists two addresses. Other values give an empty mask instead of a guess.
    const Case cases[] = {{"24\n", "255.255.255.0"},
                          {"20", "255.255.240.0"},
                          {"32", "255.255.255.255"},
                          {"1", "128.0.0.0"},
                          {"24\n16\n", "255.255.255.0"},
                          {"", ""},
                          {"0", ""},
                          {"33", ""},
                          {"x", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // Assigning through the key replaces the previous answer, so the same query sees new
        // output on each pass.
        answers[query] = c.output;
        EXPECT_EQ(GetInterfaceSubnetMask("eth0"), c.mask);
    }
}

TEST_F(ShellAnswers, InformationRecordLeavesIsUpAlone) {
    ScopedSystemRoot root;
    std::filesystem::create_directories(root.file("/sys/class/net/eth0"));
    // The expected isConnected has its source in this carrier file, as the answers below hold
    // nothing about the link.
    ASSERT_TRUE(writeFile(root.file("/sys/class/net/eth0/carrier"), "1\n"));
    answers = {{"ip address show eth0 | awk '/inet\\>/ {print $2}' | awk -F/ '{print $1}'", "10.0.0.2\n"},
               {"ip address show eth0 | awk '/inet\\>/ {print $2}' | awk -F/ '{print $2}'", "8\n"},
               {"ip route | awk '/default/ {print}' | awk '/eth0/ {print $3}'", "10.0.0.1\n"},
               {"ip address show eth0 | awk '/ether/ {print $2}'", "aa:bb:cc:dd:ee:ff\n"}};
    NetworkInterfaceInformation information;
    // Set beforehand because the table has no link query: asking for the state would read no
    // output and report down. A surviving true shows that the field was not written.
    information.isUp = true;
    GetNetworkInterfaceInformation("eth0", information);
    EXPECT_EQ(information.ipAddress, "10.0.0.2");
    EXPECT_EQ(information.subnetMask, "255.0.0.0");
    EXPECT_EQ(information.gateway, "10.0.0.1");
    EXPECT_EQ(information.macAddress, "aa:bb:cc:dd:ee:ff");
    EXPECT_TRUE(information.isConnected);
    EXPECT_TRUE(information.isUp);
}

TEST(IfconfigLines, MacAndAddressPieces) {
    // These helpers take one line of text, so no fixture is needed. The address is returned
    // without the trailing blanks and is not checked for length, as the short 00:11 shows.
    EXPECT_EQ(GetMACString("eth0      Link encap:Ethernet  HWaddr 00:11:22:33:44:55  "), "00:11:22:33:44:55");
    EXPECT_EQ(GetMACString("eth0  HWaddr 00:11"), "00:11");
    EXPECT_EQ(GetMACString("lo        Link encap:Local Loopback"), "");
    EXPECT_EQ(GetIPandMaskString("          inet addr:192.168.1.5  Bcast:192.168.1.255  Mask:255.255.255.0"),
              "192.168.1.5  255.255.255.0");
    EXPECT_EQ(GetIPandMaskString("          inet6 addr: fe80::1/64 Scope:Link"), "");
}

TEST_F(ShellAnswers, IfconfigListingIsWrittenAndRead) {
    ScopedSystemRoot root;
    std::filesystem::create_directories(root.file("/Kelvane"));
    const std::string listing = root.file("/Kelvane/ifconfig.txt");
    // Stands in for the shell's redirection: the hook creates no file by itself, so the listing is
    // written when the matching command arrives. The path is captured by value and includes the
    // temporary root, which the command must also carry.
    onCommand = [listing](const std::string& command) {
        if (command == "ifconfig > " + listing) {
            writeFile(listing,
                      "eth0      Link encap:Ethernet  HWaddr 00:11:22:33:44:55\n"
                      "          inet addr:192.168.1.5  Bcast:192.168.1.255  Mask:255.255.255.0\n"
                      "\n"
                      "wlan0     Link encap:Ethernet  HWaddr 66:77:88:99:aa:bb\n");
        }
    };
    std::string eth0, eth1, wlan0;
    GetIPsFromIfconfig(eth0, eth1, wlan0);
    // A result joins the hardware address, IP address and mask with two blanks. An interface
    // absent from the listing gives n/a, while one without an inet line keeps the separator after
    // its hardware address, as wlan0 does.
    EXPECT_EQ(eth0, "00:11:22:33:44:55  192.168.1.5  255.255.255.0");
    EXPECT_EQ(eth1, "n/a");
    EXPECT_EQ(wlan0, "66:77:88:99:aa:bb  ");
}

}  // namespace
