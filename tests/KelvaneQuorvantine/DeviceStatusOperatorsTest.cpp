#include <gtest/gtest.h>

#include "DeviceStatusFixture.h"

namespace Quorvantine::test {
namespace {

using DeviceStatusOperatorsTest = DeviceStatusFixture;

TEST_F(DeviceStatusOperatorsTest, FiveSlotsAndTheSixthLoginFails) {
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(status->OperatorLoginEvent(static_cast<uint16_t>(i + 1), "B" + std::to_string(i),
                                               "U" + std::to_string(i), static_cast<uint8_t>(8 - i)));
    }
    EXPECT_FALSE(status->OperatorLoginEvent(9, "B9", "U9", 1));
    EXPECT_EQ(status->GetNumberOfOperators(), 5);
    EXPECT_EQ(status->GetHighestCurrentOperatorAccessLevel(), 5) << "the sixth changed nothing";
    EXPECT_EQ(status->GetHighestCurrentOperatorRole(), 4);
    EXPECT_EQ(status->GetOperatorNamesString(), "U0, U1, U2, U3, U4");
    // Each login and the failed one refresh the icons.
    EXPECT_EQ(on(drain(), "quorvantine_led_flags").size(), 6u);
}

TEST_F(DeviceStatusOperatorsTest, ALogoutMustMatchInEveryField) {
    ASSERT_TRUE(status->OperatorLoginEvent(3, "B1", "Ann", 7));
    ASSERT_TRUE(status->OperatorLoginEvent(5, "B2", "Bo", 0));
    const struct {
        const char* name;
        uint16_t level;
        const char* badge;
        const char* user;
        uint8_t role;
    } others[] = {{"level", 4, "B1", "Ann", 7},
                  {"badge", 3, "B9", "Ann", 7},
                  {"name", 3, "B1", "Anne", 7},
                  {"role", 3, "B1", "Ann", 6}};
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        EXPECT_FALSE(status->OperatorLogoutEvent(other.level, other.badge, other.user, other.role));
        EXPECT_EQ(status->GetNumberOfOperators(), 2);
    }
    EXPECT_EQ(status->GetHighestCurrentOperatorRole(), 7) << "role 0 is no role";
    EXPECT_TRUE(status->OperatorLogoutEvent(3, "B1", "Ann", 7));
    EXPECT_EQ(status->GetOperatorNamesString(), "Bo");
    EXPECT_EQ(status->GetHighestCurrentOperatorRole(), 0);
    // The freed slot is the first free one again.
    ASSERT_TRUE(status->OperatorLoginEvent(1, "B3", "Cy", 2));
    EXPECT_EQ(status->GetOperatorNamesString(), "Cy, Bo");
    status->LogoutAllQuorvantineOperators();
    EXPECT_FALSE(status->IsAnyOperatorLoggedIn());
    EXPECT_EQ(status->GetHighestCurrentOperatorAccessLevel(), 0);
}

// A USB-key login is sent when the PC is there and held, so that a PC that connects later
// still gets it; a logout clears it.
TEST_F(DeviceStatusOperatorsTest, UsbLoginIsHeldAndSentOnConnect) {
    status->QuorvantineOperatorEvent("Ann", "K1", true, true);  // no PC yet
    auto peer = connectPc();
    status->HandleQuorvantineConnects(true);
    status->QuorvantineOperatorEvent("Ann", "K1", false, false);
    status->HandleQuorvantineConnects(true);  // nothing held now
    const auto events = pcBodies(*peer, 0x0E);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (Bytes{1, 1, 3, 2, 'A', 'n', 'n', 'K', '1'}));
    EXPECT_EQ(events[1], (Bytes{2, 0, 3, 2, 'A', 'n', 'n', 'K', '1'}));
}

// A name or key that does not fit its one-byte length, or a body above 500 bytes, is not sent;
// the login is held all the same.
TEST_F(DeviceStatusOperatorsTest, AnOverlongUsbEventIsNotSent) {
    auto peer = connectPc();
    const std::string longName(300, 'n');
    const std::string key250(250, 'k');
    status->QuorvantineOperatorEvent(longName, "K", false, true);
    status->QuorvantineOperatorEvent("N", std::string(256, 'k'), false, true);
    status->QuorvantineOperatorEvent(std::string(250, 'n'), key250, false, true);  // 504 bytes
    EXPECT_EQ(log.count("[critical] DeviceStatus::QuorvantineOperatorEvent - message Over-Run\n"), 3);
    status->QuorvantineOperatorEvent(std::string(246, 'n'), key250, false, true);  // 500 bytes
    const auto events = pcBodies(*peer, 0x0E);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].size(), 500u);
    EXPECT_EQ(events[0][2], 246);
    EXPECT_EQ(events[0][3], 250);

    status->QuorvantineOperatorEvent(longName, "K", false, true);
    status->HandleQuorvantineConnects(true);  // resends the held login: over-run again
    EXPECT_EQ(log.count("message Over-Run"), 5);
    EXPECT_EQ(pcBodies(*peer, 0x0E).size(), 1u);
}

}  // namespace
}  // namespace Quorvantine::test
