// The device-settings body's adapter list, fed from a fake adapter source so no test depends on
// the host's network.

#include <gtest/gtest.h>

#include <cerrno>

#include "CloudBodyTestSupport.h"
#include "KelvaneDeviceSettingsBody.h"
#include "KelvaneErrorLog.h"
#include "NetworkAdapterSource.h"

namespace {

using namespace Kelvane;
using Adapter = Kelvane_DeviceSettingsBody::NetworkAdapterDefinition;
using KelvaneVIRN::HardwareAddress;
using KelvaneVIRN::InterfaceAddress;

// Installs the fake adapter source for each test and puts the real one back afterwards. The source
// is set for the whole process, not per body, so one left in place would feed later tests too.
class KelvaneDeviceSettingsBodyTest : public ::testing::Test {
  protected:
    KelvaneDeviceSettingsBodyTest() {
        // Two functions: one lists the addresses, the other looks up a hardware address by name.
        // lo, eth0, usb0 and weth1 have addresses but must not be taken; weth1 contains "eth1", so
        // finding the name somewhere inside is not enough. eth1 and wlan0 each come first with an
        // entry that has no address and must be passed over.
        KelvaneVIRN::setNetworkAdapterSource(
            {[] {
                 return std::vector<InterfaceAddress>{
                     {"lo", true, "127.0.0.1"},    {"eth0", true, "169.254.3.4"},
                     {"eth1", false, ""},          {"eth1", true, "10.1.2.3"},
                     {"wlan0", false, ""},         {"wlan0", true, "192.168.4.20"},
                     {"usb0", true, "172.16.0.1"}, {"weth1", true, "10.9.9.9"},
                 };
             },
             [](const std::string& name, HardwareAddress& mac) {
                 // Only eth1 has a hardware address. For others the negative errno is returned and
                 // `mac` stays unfilled; its message is the "No such device" the tests expect on
                 // stdout.
                 if (name != "eth1") {
                     return -ENODEV;
                 }
                 mac = {0x00, 0x1A, 0x2b, 0xC3, 0xd4, 0xFF};
                 return 0;
             }});
    }
    ~KelvaneDeviceSettingsBodyTest() override {
        KelvaneVIRN::setNetworkAdapterSource(KelvaneVIRN::systemNetworkAdapterSource());
    }

    // Made before the constructor's body installs the fake source. The tests expect its list to be
    // empty until SetNetworkInfo() asks for the adapters.
    Kelvane_DeviceSettingsBody body{DateTime()};
};

TEST_F(KelvaneDeviceSettingsBodyTest, TakesTheIPv4AddressesOfEth1AndWlan) {
    testing::internal::CaptureStdout();
    body.SetNetworkInfo();
    // The one error line belongs to wlan0. A failed lookup does not drop the adapter: it is listed
    // with an empty hardware address.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VIRN ioctl Error: No such device\n");
    const std::vector<Adapter> expected = {
        {"Ethernet", "00:1a:2b:c3:d4:ff", "10.1.2.3"},
        {"WiFi", "", "192.168.4.20"},
    };
    EXPECT_EQ(body.networkAdapters, expected);

    // The list grows; it is not replaced.
    testing::internal::CaptureStdout();
    body.SetNetworkInfo();
    testing::internal::GetCapturedStdout();
    // The same two adapters are appended again, duplicates included: 2 + 2.
    EXPECT_EQ(body.networkAdapters.size(), 4u);
}

TEST_F(KelvaneDeviceSettingsBodyTest, ListsAdapterDetailsOnlyWhenVeryVerbose) {
    // The verbosity is a global, so it goes back to 0 right after the output is captured, before
    // other tests can see it.
    KelvaneErrorLog::gVerbosity = 2;
    testing::internal::CaptureStdout();
    body.SetNetworkInfo();
    std::string printed = testing::internal::GetCapturedStdout();
    KelvaneErrorLog::gVerbosity = 0;
    // The error line precedes wlan0's name because the hardware address is looked up before the
    // details are printed.
    EXPECT_EQ(printed,
              "Adapter name: -->eth1<--\n"
              "eth1 - IP Addr: 10.1.2.3; MAC Addr: 00:1a:2b:c3:d4:ff\n"
              "VIRN ioctl Error: No such device\n"
              "Adapter name: -->wlan0<--\n"
              "wlan0 - IP Addr: 192.168.4.20; MAC Addr: \n");
}

// `held` is the body's own list and `given` the argument. The sizes have to agree and each given
// entry has to be found in the held list, so {a, a} equals a held {a, b}: two entries each, and
// both find a.
struct EqualityCase {
    const char* name;
    std::vector<Adapter> held;
    std::vector<Adapter> given;
    bool equal;
};

TEST_F(KelvaneDeviceSettingsBodyTest, AdapterListsCompareWithoutOrder) {
    const Adapter a{"Ethernet", "00:00:00:00:00:01", "10.0.0.1"};
    const Adapter b{"WiFi", "00:00:00:00:00:02", "10.0.0.2"};
    // This and the next adapter differ from `a` in a single field, so a comparison that skipped
    // the address or the type would fail a case.
    const Adapter aOtherIp{"Ethernet", "00:00:00:00:00:01", "10.0.0.3"};
    const Adapter aOtherType{"WiFi", "00:00:00:00:00:01", "10.0.0.1"};
    const EqualityCase cases[] = {
        {"both empty", {}, {}, true},
        {"same order", {a, b}, {a, b}, true},
        {"other order", {a, b}, {b, a}, true},
        {"each given entry only needs a match", {a, b}, {a, a}, true},
        {"fewer given", {a, b}, {a}, false},
        {"more given", {a}, {a, b}, false},
        {"other address", {a}, {aOtherIp}, false},
        {"other type", {a}, {aOtherType}, false},
        {"empty against one", {}, {a}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        body.networkAdapters = c.held;
        EXPECT_EQ(body.AreNetworkAdaptersEqual(c.given), c.equal);
    }
}

TEST_F(KelvaneDeviceSettingsBodyTest, CopiesAnotherBodysAdaptersOverItsOwn) {
    Kelvane_DeviceSettingsBody other{DateTime()};
    other.networkAdapters = {{"WiFi", "", "10.0.0.9"}};
    // Starts with two entries against one in `other`, so leftovers would show: copying replaces
    // the list, where SetNetworkInfo() adds to it.
    body.networkAdapters = {{"Ethernet", "", "10.0.0.1"}, {"Ethernet", "", "10.0.0.2"}};
    body.CopyNetworkInterfaces(other);
    EXPECT_EQ(body.networkAdapters, other.networkAdapters);
}

}  // namespace
