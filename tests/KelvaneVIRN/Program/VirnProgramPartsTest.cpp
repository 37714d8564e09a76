// The pieces of the KelvaneVIRN program that are not the start-up sequence: the watchdog's
// check-in round and the test builds' wait overrides.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventTypes.h"
#include "LogCapture.h"
#include "VirnGlobals.h"
#include "VirnWaits.h"
#include "VirnWatchdog.h"

namespace {

using namespace std::chrono_literals;

// One starting state of the two globals and what a single round must do with it. A bit in `health`
// means that side was heard from: 0x10 for Rx, 0x20 for Tx.
struct CheckInCase {
    // Becomes part of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    uint32_t health;
    bool poweringDown;
    // The health bits with 0x400 added, so 0x20 gives 0x420.
    int publishedCode;  // -1: nothing published
    bool rxLine;
    bool txLine;
};

class CheckInRoundTest : public ::testing::TestWithParam<CheckInCase> {
  protected:
    // Both globals outlive a test: the powering-down cases would leave 0x30 and a raised flag to
    // whatever runs next.
    void TearDown() override {
        gProcessHealth = 0;
        gPoweringDownNow = false;
    }
};

TEST_P(CheckInRoundTest, ReportsHealthOrNamesWhatIsMissing) {
    const CheckInCase& c = GetParam();
    gProcessHealth = c.health;
    gPoweringDownNow = c.poweringDown;
    Kelvane::test::LogCapture log;
    std::vector<std::pair<std::string, int>> published;
    std::string process;
    KelvaneVIRN::checkInRound([&](const std::string& channel, Kelvane::KelvaneDataTypeBase& payload) {
        // The cast is unchecked and relies on the round publishing nothing but SystemHealth.
        auto& health = static_cast<Kelvane::SystemHealth&>(payload);
        published.emplace_back(channel, health.get_code());
        process = health.get_processName();
        return 0;
    });
    // Kept bits count towards a later round: 0x10 left now and 0x20 set afterwards make 0x30,
    // which is reported as 0x430.
    if (c.publishedCode < 0) {
        EXPECT_TRUE(published.empty());
        EXPECT_EQ(gProcessHealth.load(), c.health) << "a missed check-in keeps the bits";
    } else {
        ASSERT_EQ(published.size(), 1u);
        EXPECT_EQ(published[0].first, "system_health");
        EXPECT_EQ(published[0].second, c.publishedCode);
        EXPECT_EQ(process, "Virn");
        EXPECT_EQ(gProcessHealth.load(), 0u);
    }
    // The log line gives the bits in decimal, so 0x10 is looked for as "0d16".
    const std::string value = std::to_string(c.health);
    EXPECT_EQ(log.contains("[error] Did not check in because Rx failed. Health: 0d" + value), c.rxLine) << log.text();
    EXPECT_EQ(log.contains("[error] Did not check in because Tx failed. Health: 0d" + value), c.txLine) << log.text();
}

// Tx alone is enough to check in, without an Rx line; Rx alone is not. Powering down suppresses
// both the report and the error lines, whatever the bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckInRoundTest,
    ::testing::Values(CheckInCase{"Quiet", 0, false, -1, true, true},
                      CheckInCase{"BusOnly", 0x10, false, -1, false, true},
                      CheckInCase{"HttpOnly", 0x20, false, 0x420, false, false},
                      CheckInCase{"BusAndHttp", 0x30, false, 0x430, false, false},
                      CheckInCase{"PoweringDown", 0x30, true, -1, false, false},
                      CheckInCase{"PoweringDownQuiet", 0, true, -1, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckInRoundTest, KeepsABitSetWhileTheReportGoesOut) {
    gProcessHealth = kHealthTxBit;
    std::vector<int> codes;
    KelvaneVIRN::checkInRound([&](const std::string&, Kelvane::KelvaneDataTypeBase& payload) {
        // The code is taken before the Rx bit is raised. A round that zeroed the bits after
        // publishing would lose that bit.
        codes.push_back(static_cast<Kelvane::SystemHealth&>(payload).get_code());
        // The bus side answers while the check-in is being published.
        gProcessHealth |= kHealthRxBit;
        return 0;
    });
    ASSERT_EQ(codes, std::vector<int>{0x420});
    EXPECT_EQ(gProcessHealth.load(), kHealthRxBit) << "belongs to the next check-in";
}

TEST(VirnWaitsTest, OverridesNamedWaitsAndReportsWhatItDoesNotKnow) {
    struct Case {
        const char* text;
        // False if any part of the text is rejected; the parts that were understood still apply,
        // as with watchdog_ms=10 beside bogus_ms.
        bool understood;
        long keepAliveMs, watchdogMs, heartbeatDelayMs, requestMs;
    } cases[] = {
        {"", true, 30000, 30000, 3000, 30000},
        {"keepalive_ms=2000,watchdog_ms=1500,heartbeat_delay_ms=200,request_ms=900", true, 2000, 1500, 200,
         900},
        {"watchdog_ms=10,bogus_ms=3", false, 30000, 10, 3000, 30000},
        {"keepalive_ms=-4", false, 30000, 30000, 3000, 30000},
        {"keepalive_ms=12x", false, 30000, 30000, 3000, 30000},
        {"heartbeat_delay_ms", false, 30000, 30000, 3000, 30000},
    };
    for (const Case& c : cases) {
        // Fresh defaults for each row, or the 10 ms watchdog of one row would show up in the next,
        // which expects 30000.
        KelvaneVIRN::VirnWaits waits;
        EXPECT_EQ(KelvaneVIRN::applyWaitOverrides(c.text, waits), c.understood) << c.text;
        EXPECT_EQ(waits.keepAlive.count(), c.keepAliveMs) << c.text;
        EXPECT_EQ(waits.watchdog.count(), c.watchdogMs) << c.text;
        EXPECT_EQ(waits.heartbeatDelay.count(), c.heartbeatDelayMs) << c.text;
        EXPECT_EQ(waits.requestTotal.count(), c.requestMs) << c.text;
    }
}

}  // namespace
