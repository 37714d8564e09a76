/*
 * Pins what makes two NetworkInterface records differ and the two layouts of their printed text.
 */
#include <gtest/gtest.h>

#include "Common/Network/NetworkInterface.h"

namespace {

Common::NetworkInterface sample() {
    Common::NetworkInterface record;
    record.ipAddress = "192.168.1.5";
    record.subnetMask = "255.255.255.0";
    record.gateway = "192.168.1.1";
    // Ends in a line break, the form in which the MAC text comes out of the address file.
    record.macAddress = "00:11:22:33:44:55\n";
    record.isConnected = true;
    return record;
}

TEST(NetworkInterface, EveryMemberCountsForEquality) {
    const Common::NetworkInterface base = sample();
    EXPECT_EQ(sample(), base);
    // Each change starts again from base, so an inequality can come only from the member just
    // changed.
    Common::NetworkInterface changed = base;
    changed.isConnected = false;
    EXPECT_NE(changed, base);
    changed = base;
    // Only the line break is gone: the MAC text is compared as it stands, without trimming.
    changed.macAddress = "00:11:22:33:44:55";
    EXPECT_NE(changed, base);
    changed = base;
    changed.gateway = "";
    EXPECT_TRUE(changed != base);
}

// The first argument is put before each line and the second picks the padded layout. The spaces
// after the colons are part of the expected text.
TEST(NetworkInterface, PrettyStringLines) {
    Common::NetworkInterface record = sample();
    record.macAddress = "mac";
    EXPECT_EQ(record.ToPrettyString("  ", false),
              "  IP: 192.168.1.5\n"
              "  SubMask: 255.255.255.0\n"
              "  Gateway: 192.168.1.1\n"
              "  MAC: mac\n");
    EXPECT_EQ(record.ToPrettyString("", true),
              "IP:            192.168.1.5\n"
              "SubMask: 255.255.255.0\n"
              "Gateway:  192.168.1.1\n"
              "MAC:        mac\n");
}

}  // namespace
