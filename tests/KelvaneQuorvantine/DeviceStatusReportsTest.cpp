/*
 * Checks, byte by byte, what DeviceStatus sends to the PC: status reports, identity, machine
 * states, button reports and debug texts. A test connects the simulated PC, calls the status and
 * compares the bodies that pcBodies() returns, which include those from earlier steps of the same
 * test. SetUp replaces both clocks, so the time stamp is the same in every run and the pacing is
 * tested without waiting. In the bodies checked here, numbers wider than a byte go low byte first,
 * and the fixed-width texts are cut or filled with spaces.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "DeviceStatusFixture.h"

namespace Quorvantine::test {
namespace {

// 2024-03-07 14:05:09 UTC
constexpr int64_t kReportTime = 1709820309;
// The order is month, day, year less 2000, second, minute, hour: 3 and 7 for March 7, 0x18 = 24
// for 2024, then 9, 5 and 0x0E = 14.
const Bytes kStamp = {0x03, 0x07, 0x18, 0x09, 0x05, 0x0E};

class DeviceStatusReportsTest : public DeviceStatusFixture {
  protected:
    // The base SetUp makes the status, so the clocks can be set only after it. The wall clock
    // stands still at kReportTime, while the steady clock reads steadyNow on each call, so a test
    // moves time by changing that member.
    void SetUp() override {
        DeviceStatusFixture::SetUp();
        // The expected stamp is in UTC, so the zone is fixed to keep the local setting of the test
        // machine out of the result. tzset() makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        status->SetWallClock([] { return Kelvane::DateTime(Kelvane::Timespec64(kReportTime, 0), false); });
        status->SetSteadyClock([this] { return steadyNow; });
    }
    std::chrono::steady_clock::time_point steadyNow{};
};

TEST_F(DeviceStatusReportsTest, StatusReportsShareOneUtcStamp) {
    auto peer = connectPc();
    status->SetTWSerialNumber("SN1234567890");
    partTracking.label = "ABCDEFGHIJKLMNOPQRSTUVWXY";  // 25 characters
    configure({{"sendTimeSeries", "1"}, {"sendFeatureSets", "0"}, {"rawDataSampleRate", "2"}});
    KelvaneErrorLog::gVerbosity = 0;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(status->SendStatusReportsToQuorvantine(7));
    const std::string printed = testing::internal::GetCapturedStdout();
    KelvaneErrorLog::gVerbosity = -1;
    EXPECT_NE(printed.find("----> Sending Status Report messages. Welding is off\n"), std::string::npos);

    const auto general = pcBodies(*peer, 0x01);
    const auto specific = pcBodies(*peer, 0x02);
    ASSERT_EQ(general.size(), 1u);
    ASSERT_EQ(specific.size(), 1u);
    // The general report is the six stamp bytes and eight characters of text, 14 bytes in all.
    Bytes expectedGeneral = kStamp;
    for (char c : std::string(" 100 100")) {
        expectedGeneral.push_back(static_cast<uint8_t>(c));
    }
    EXPECT_EQ(general[0], expectedGeneral);

    // Starting from zeros also checks the gaps: bytes not filled below, such as 10 to 15, 36, 37
    // and 60, must be 0.
    Bytes expected(70, 0);
    std::copy(kStamp.begin(), kStamp.end(), expected.begin());
    expected[6] = 1;
    expected[7] = 0;
    expected[8] = 1;
    expected[9] = 0;
    // The field holds 20 characters, bytes 16 to 35, so the last five of the 25, UVWXY, are cut
    // off.
    const std::string label = "ABCDEFGHIJKLMNOPQRST";
    std::copy(label.begin(), label.end(), expected.begin() + 16);
    const std::string na = "n/a                 ";
    std::copy(na.begin(), na.end(), expected.begin() + 38);
    expected[58] = 2;
    expected[59] = 1;
    // Nine bytes are left from 61 to the end of the body, so SN1234567890 loses its last three
    // characters.
    const std::string serial = "SN1234567";
    std::copy(serial.begin(), serial.end(), expected.begin() + 61);
    EXPECT_EQ(specific[0], expected);

    // The second report shows byte 7 during a weld, and a serial number shorter than its field,
    // which is filled up with spaces and not with zeros.
    status->StartWeld();
    status->SetTWSerialNumber("S1");
    status->SendStatusReportsToQuorvantine(7);
    const auto second = pcBodies(*peer, 0x02);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1][7], 1) << "welding";
    EXPECT_EQ(Bytes(second[1].begin() + 61, second[1].end()),
              (Bytes{'S', '1', ' ', ' ', ' ', ' ', ' ', ' ', ' '}));
}

// The texts show each way a field can be filled: the board number is cut to 12 characters, "ST" is
// padded to ten, and a serial number that was never set gives ten spaces.
TEST_F(DeviceStatusReportsTest, DeviceIdentity) {
    auto peer = connectPc();
    status->SetPowerSourceType(2);
    status->SetIsFeederDual(3);
    status->SetKelvaneBoardSerialNumber("BOARD-0001-XYZ");
    status->SetTWStockNumber("ST");
    status->SetLockCode(0x1234);
    status->SendDeviceIdentityMessage();
    EXPECT_TRUE(
        log.contains("[info] [WATCHING] Before sending device identity. Power source type: 2, amperage "
                     "class: 350\n"));
    const auto identity = pcBodies(*peer, 0x0A);
    ASSERT_EQ(identity.size(), 1u);
    const Bytes& body = identity[0];
    ASSERT_EQ(body.size(), 139u);
    EXPECT_EQ(body[0], 2);
    EXPECT_EQ(body[2], 1);
    EXPECT_EQ(std::string(body.begin() + 4, body.begin() + 16), "BOARD-0001-X");
    EXPECT_EQ(std::string(body.begin() + 17, body.begin() + 27), "604118D_NT");
    EXPECT_EQ(std::string(body.begin() + 27, body.begin() + 37), "n/a       ");
    EXPECT_EQ(std::string(body.begin() + 37, body.begin() + 47), "ST        ");
    EXPECT_EQ(std::string(body.begin() + 47, body.begin() + 57), "          ") << "no serial yet";
    // 350 as a 32-bit float is 0x43AF0000, sent low byte first. It is the same 350 that the log
    // line gives as the amperage class.
    EXPECT_EQ(Bytes(body.begin() + 117, body.begin() + 121), (Bytes{0x00, 0x00, 0xAF, 0x43}));  // 350.0f
    EXPECT_EQ(Bytes(body.begin() + 133, body.begin() + 137), (Bytes{0x00, 0x00, 0xF0, 0x41}));  // 30.0f
    EXPECT_EQ(body[137], 0x34);
    EXPECT_EQ(body[138], 0x12);
}

// Called every 100 ms, the upload sends once, on the first call 2 s or more after the first
// one, then starts over.
TEST_F(DeviceStatusReportsTest, IdentityUploadIsPaced) {
    auto peer = connectPc();
    std::vector<int> sentAt;
    // Call n comes at n times 100 ms. Call 0 starts the wait and call 20, at 2.0 s, sends. Call
    // 21, at 2.1 s, starts the next wait, so call 41, at 4.1 s, sends again. A third upload would
    // need call 62, after the loop has ended.
    for (int call = 0; call < 50; ++call) {
        if (status->UpdateQuorvantineDeviceIdentity()) {
            sentAt.push_back(call);
        }
        steadyNow += std::chrono::milliseconds(100);
    }
    EXPECT_EQ(sentAt, (std::vector<int>{20, 41}));
    EXPECT_EQ(pcBodies(*peer, 0x0A).size(), 2u);
}

TEST_F(DeviceStatusReportsTest, MachineStatesAndTheLock) {
    auto peer = connectPc();
    status->DisableTorchByWorkflow();  // reason 64, no message by itself
    status->DisableTorchByRTA();
    EXPECT_FALSE(status->EnableTorchByRTA()) << "the workflow still holds the torches";
    status->HandlePartErrors(0, 1);  // sends fault and trigger states itself
    status->UpdateQuorvantineMetricSelectState(1);
    status->UpdateQuorvantineLanguageSelectState(17);
    EXPECT_TRUE(log.contains("[info] [WATCHING] Send language selection to Quorvantine: 17\n"));
    status->UpdateQuorvantineSystemLockState(false);  // nothing changed
    status->SetLockCode(0x0102);
    status->SetLocked(1);
    // With false, a lock state goes out only after a change, so the first of these two calls sends
    // and the second does not. With true it goes out each time. Together that makes the three
    // equal entries at the end of the list.
    status->UpdateQuorvantineSystemLockState(false);
    status->UpdateQuorvantineSystemLockState(false);
    status->UpdateQuorvantineSystemLockState(true);
    status->UpdateQuorvantineSystemLockState(true);
    std::vector<Bytes> states;
    for (const Bytes& body : pcBodies(*peer, 0x2D)) {
        // A body must hold the six stamp bytes and at least two more. The stamp is checked and cut
        // off, so the list below shows only the states.
        ASSERT_GE(body.size(), 8u);
        EXPECT_EQ(Bytes(body.begin(), body.begin() + 6), kStamp);
        states.emplace_back(body.begin() + 6, body.end());
    }
    // The states stand in the order of sending. {5, 1} and {6, 17} come from the metric and
    // language calls; in {4, 1, 2, 1} the lock value 1 is followed by the code 0x0102, low byte
    // first.
    EXPECT_EQ(states,
              (std::vector<Bytes>{
                  {1, 64}, {2, 2}, {1, 64}, {5, 1}, {6, 17}, {4, 1, 2, 1}, {4, 1, 2, 1}, {4, 1, 2, 1}}));
}

// An update that cannot be sent must leave the change pending. The first call with a PC then sends
// it and the next finds nothing new. No code was set, so its two bytes are 0.
TEST_F(DeviceStatusReportsTest, ALockChangeWithoutAPcIsSentLater) {
    status->SetLocked(1);
    status->UpdateQuorvantineSystemLockState(false);  // no PC: kept for later
    auto peer = connectPc();
    status->UpdateQuorvantineSystemLockState(false);
    status->UpdateQuorvantineSystemLockState(false);
    const auto states = pcBodies(*peer, 0x2D);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(Bytes(states[0].begin() + 6, states[0].end()), (Bytes{4, 1, 0, 0}));
}

TEST_F(DeviceStatusReportsTest, ButtonReportsAndDebugTexts) {
    auto peer = connectPc();
    EXPECT_TRUE(status->SendNextButtonReportToQuorvantine(0x0102));
    EXPECT_TRUE(status->SendJoinButtonReportToQuorvantine(5));
    EXPECT_TRUE(status->RequestPartGroupFromQuorvantine(0x0304));
    EXPECT_TRUE(status->SendIgnoreOnButtonReportToQuorvantine());
    EXPECT_TRUE(status->SendIgnoreOffButtonReportToQuorvantine());
    EXPECT_TRUE(status->SendSlideAdvanceButtonReportToQuorvantine());
    EXPECT_TRUE(status->SendSlideReverseButtonReportToQuorvantine());
    // A report with a number carries it in two bytes, so 0x0304 ends in 4, 3 and the join number 5
    // in 5, 0. The four reports without a number are a single byte.
    EXPECT_EQ(pcBodies(*peer, 0x09),
              (std::vector<Bytes>{{0x1B, 0x02, 0x01}, {26, 5, 0}, {36, 4, 3}, {28}, {29}, {31}, {32}}));

    KelvaneErrorLog::gVerbosity = 0;
    testing::internal::CaptureStdout();
    // Type 5 is refused even with the PC connected: the call returns false, prints a message and
    // sends no frame.
    EXPECT_FALSE(status->SendDebugMessage(1, 5, 0, "text"));
    const std::string printed = testing::internal::GetCapturedStdout();
    KelvaneErrorLog::gVerbosity = -1;
    EXPECT_NE(printed.find("DeviceStatus::SendDebugMessage - Type not handled = 5\n"), std::string::npos);
    EXPECT_TRUE(status->SendDebugMessage(3, 9, 0x0201, "api"));
    std::vector<Bytes> debug;
    for (const Bytes& body : pcBodies(*peer, 0x06)) {
        // pcBodies() sends its markers as debug texts of this same type 0x06, so they have to be
        // left out before counting.
        if (std::string(body.begin(), body.end()).find("marker") == std::string::npos) {
            debug.push_back(body);
        }
    }
    ASSERT_EQ(debug.size(), 1u) << "the API error, nothing for type 5";
    // Behind the stamp come the type 3, the 9, the number 0x0201 as 1, 2, then the text length 3
    // and the text itself.
    EXPECT_EQ(Bytes(debug[0].begin() + 6, debug[0].end()), (Bytes{3, 9, 0x01, 0x02, 3, 'a', 'p', 'i'}));
}

// Covers two separate conditions: first the connection flag is false, as SetUp leaves it, and then
// the flag is true but the interface is null. In both cases the calls must return false, and the
// null interface must not be used.
TEST_F(DeviceStatusReportsTest, WithoutAPcNothingIsSent) {
    EXPECT_FALSE(status->SendStatusReportsToQuorvantine(1));
    EXPECT_FALSE(status->SendDebugMessage("text"));
    EXPECT_FALSE(status->UpdateQuorvantineDeviceIdentity());
    EXPECT_FALSE(status->SendNextButtonReportToQuorvantine(1));
    EXPECT_FALSE(status->RequestPartGroupFromQuorvantine(1));
    EXPECT_TRUE(
        log.contains("[error] DeviceStatus::RequestPartGroupFromQuorvantine - Quorvantine not connected.\n"));
    Globals::isQuorvantineConnected = true;
    status->SetQuorvantineInterface(nullptr);
    EXPECT_FALSE(status->SendIgnoreOnButtonReportToQuorvantine()) << "connected but no link";
}

}  // namespace
}  // namespace Quorvantine::test
