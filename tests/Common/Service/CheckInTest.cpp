/*
 * Tests health bits shared between two threads, and a periodic thread's rounds, refused second
 * start and prompt stop, all against real threads and time limits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CheckIn.h"
#include "ChildProcess.h"

namespace {

using Kelvane::service::PeriodicThread;
using Kelvane::service::ProcessHealth;
using namespace std::chrono_literals;

TEST(CheckInTest, HealthBitsSetMeanwhileAreNeverLost) {
    ProcessHealth health;
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; i < 100000; ++i) {
            // The remainder walks bits 0 to 7, so the bits taken must add up to 0xFF.
            health.set(1u << (i % 8));
        }
        done = true;
    });
    uint32_t seen = 0;
    while (!done) {
        seen |= health.take();
    }
    setter.join();
    // Bits set after the loop's last take are still pending here; without this take the check
    // could miss them.
    seen |= health.take();
    EXPECT_EQ(seen, 0xFFu);
    EXPECT_EQ(health.peek(), 0u);
}

TEST(CheckInTest, RoundsRunEachPeriodAndStopIsPrompt) {
    std::atomic<int> rounds{0};
    PeriodicThread thread("test-checkin", 20ms, [&] { ++rounds; });
    ASSERT_TRUE(thread.start());
    EXPECT_FALSE(thread.start());
    ASSERT_TRUE(Kelvane::test::waitUntil([&] { return rounds >= 3; }, 5s));

    PeriodicThread slow("test-slow", 1h, [&] { ++rounds; });
    ASSERT_TRUE(slow.start());
    auto asked = std::chrono::steady_clock::now();
    slow.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);  // woken, not waited out
}

}  // namespace
