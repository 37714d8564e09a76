/*
 * Drives the service mode handshake of the update screen against a fake clock, machine and bus, so
 * two minutes of waiting cost no real time. A test sets the machine's state, requests entering or
 * leaving, advances the clock and calls Update in passes, then reads the reply codes from the bus
 * and the mode requests from the machine. With a connected machine the final code follows the mode
 * it is in: 1 for service, 2 for normal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "FakeClock.h"
#include "FakeMachine.h"
#include "KelvaneLib/EventTypes.h"
#include "KelvaneModule/Tarrowind/TarrowindUpdateScreen.h"
#include "RecordingPublisher.h"

namespace {

using KelvaneApi::KelvaneMachineCommon;
using std::chrono::milliseconds;

constexpr auto kService = KelvaneMachineCommon::eMachineModeService;
constexpr auto kNormal = KelvaneMachineCommon::eMachineModeNormal;

class TarrowindUpdateScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        machine.connected = true;
        machine.actualMode = kNormal;
    }

    // Passes every 500 ms until `until` has passed since the request, calling `before` first.
    template <typename Before>
    void runUntil(milliseconds until, Before before) {
        // The limit counts from the start of the test, not of this call, because elapsed is kept
        // in the fixture. The pass at exactly the limit still runs: 120000 ms gives 240 passes,
        // the first at 500 ms. The callback runs before Update, so a mode it sets is seen in the
        // same pass.
        while (elapsed < until) {
            clock.Advance(milliseconds(500));
            elapsed += milliseconds(500);
            before(elapsed);
            screen.Update(&machine, &bus);
        }
    }
    void runUntil(milliseconds until) {
        runUntil(until, [](milliseconds) {});
    }

    std::vector<uint32_t> codes() const {
        std::vector<uint32_t> result;
        // Codes keep their order of publication, and tests compare the whole vector, so a repeated
        // answer fails as surely as a wrong one.
        for (const auto& message : bus.on("can_kelvane_update_reply")) {
            result.push_back(message.as<Kelvane::CanKelvaneUpdateCode>().get_Code());
        }
        return result;
    }
    long serviceRequests() const {
        return std::count(machine.requestedModeWrites.begin(), machine.requestedModeWrites.end(), kService);
    }

    KelvaneTest::FakeClock clock;
    KelvaneTest::FakeMachine machine;
    KelvaneTest::RecordingPublisher bus;
    // Takes the clock in its initialiser, so the clock must stay declared above it.
    KelvaneApi::TarrowindUpdateScreen screen{clock};
    milliseconds elapsed{0};
};

TEST_F(TarrowindUpdateScreenTest, WithoutPowerSourceEnteringIsAllowedAtOnce) {
    machine.connected = false;
    screen.RequestServiceMode(true);
    screen.Update(&machine, &bus);
    // The reply comes first and the error second; the size must be asserted before element 1 is
    // read.
    ASSERT_EQ(bus.messages.size(), 2u);
    EXPECT_EQ(codes(), std::vector<uint32_t>{1});
    EXPECT_EQ(bus.messages[1].channel, "api_error");
    auto& error = bus.messages[1].as<Kelvane::ShimErrorMessage>();
    EXPECT_EQ(error.get_ErrorCode(), 1u);
    EXPECT_EQ(error.get_ErrorString(), "Shim Error - Kelvane is updating.");
    EXPECT_TRUE(screen.IsKelvaneUpdating()) << "the update goes on";
    screen.Update(&machine, &bus);
    EXPECT_EQ(bus.messages.size(), 2u) << "answered once";
}

TEST_F(TarrowindUpdateScreenTest, MachineThatNeverReachesServiceModeIsRefusedAfterTwoMinutes) {
    screen.RequestServiceMode(true);
    runUntil(milliseconds(120000));
    EXPECT_TRUE(codes().empty());
    // The first pass asks, then every 2-s re-check that still sees normal mode asks again.
    EXPECT_EQ(serviceRequests(), 1 + 120000 / 2000);

    // At exactly 120000 ms the handshake still waits; one millisecond more brings the refusal.
    clock.Advance(milliseconds(1));
    screen.Update(&machine, &bus);
    EXPECT_EQ(codes(), std::vector<uint32_t>{2});
    EXPECT_TRUE(bus.on("api_error").empty());
    EXPECT_FALSE(screen.IsKelvaneUpdating()) << "a refusal must not keep slot actions blocked";
    EXPECT_EQ(machine.requestedMode, kNormal) << "nor leave service mode requested";

    clock.Advance(milliseconds(2000));
    screen.Update(&machine, &bus);
    EXPECT_EQ(codes(), std::vector<uint32_t>{2});
    EXPECT_EQ(machine.requestedMode, kNormal);
}

TEST_F(TarrowindUpdateScreenTest, ServiceModeReachedIsAnsweredOnceAndKeepsBlocking) {
    screen.RequestServiceMode(true);
    runUntil(milliseconds(60000), [this](milliseconds at) {
        // Service mode appears halfway, which leaves 30 s of further passes in which a second
        // answer would show up.
        if (at >= milliseconds(30000)) {
            machine.actualMode = kService;
        }
    });
    EXPECT_EQ(codes(), std::vector<uint32_t>{1});
    EXPECT_EQ(bus.on("api_error").size(), 1u);
    EXPECT_TRUE(screen.IsKelvaneUpdating());
    EXPECT_EQ(machine.requestedMode, kService);
}

TEST_F(TarrowindUpdateScreenTest, ActiveMachineIsLeftAlone) {
    machine.activeRecent = true;
    screen.RequestServiceMode(true);
    // Runs beyond the two-minute limit to show that an active machine gets neither a mode request
    // nor a refusal, while the handshake stays pending.
    runUntil(milliseconds(130000));
    EXPECT_TRUE(bus.messages.empty());
    EXPECT_TRUE(machine.requestedModeWrites.empty());
    EXPECT_TRUE(screen.IsKelvaneUpdating());
}

TEST_F(TarrowindUpdateScreenTest, LeavingServiceModeEndsTheHandshake) {
    machine.actualMode = kService;
    machine.requestedMode = kService;
    screen.RequestServiceMode(false);
    runUntil(milliseconds(10000), [this](milliseconds at) {
        if (at >= milliseconds(4000)) {
            machine.actualMode = kNormal;
        }
    });
    // Code 2 is the good outcome here, although the same code is the refusal when entering.
    EXPECT_EQ(codes(), std::vector<uint32_t>{2});
    EXPECT_TRUE(bus.on("api_error").empty());
    EXPECT_FALSE(screen.IsKelvaneUpdating());
    EXPECT_EQ(machine.requestedMode, kNormal);
}

TEST_F(TarrowindUpdateScreenTest, StuckInServiceModeAfterLeavingIsAnsweredAndEnds) {
    machine.actualMode = kService;
    screen.RequestServiceMode(false);
    // The first pass beyond two minutes comes at 120500 ms, so this run has time for the answer.
    runUntil(milliseconds(121000));
    EXPECT_EQ(codes(), std::vector<uint32_t>{1});
    EXPECT_FALSE(screen.IsKelvaneUpdating());
}

TEST_F(TarrowindUpdateScreenTest, AnswerThatCannotBePublishedStopsTheHandshake) {
    machine.connected = false;
    // Same start as the case without a power source, where the update goes on; here the failed
    // publish alone ends it.
    bus.result = -107;
    screen.RequestServiceMode(true);
    screen.Update(&machine, &bus);
    EXPECT_FALSE(screen.IsKelvaneUpdating());
    EXPECT_TRUE(screen.confirmationNeeded);
    EXPECT_EQ(machine.requestedMode, kNormal);
}

TEST_F(TarrowindUpdateScreenTest, NullArgumentsThrow) {
    try {
        screen.Update(nullptr, &bus);
        FAIL() << "no throw";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Inside TarrowindUpdateScreen::Update - kmt or event client is nullptr.");
    }
    EXPECT_THROW(screen.Update(&machine, nullptr), std::invalid_argument);
    // Idle: nothing is asked of the machine.
    screen.Update(&machine, &bus);
    EXPECT_TRUE(machine.requestedModeWrites.empty());
}

}  // namespace
