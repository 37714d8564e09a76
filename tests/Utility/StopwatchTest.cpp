/*
 * Checks that a stopwatch starts zeroed and idle, and that starting and stopping set its running
 * flag and time points in order.
 */
#include <gtest/gtest.h>

#include "Utility/Stopwatch.h"

namespace {

TEST(Stopwatch, RecordsStartAndStopOnTheSteadyClock) {
    Utility::Stopwatch watch;
    EXPECT_FALSE(watch.IsRunning());
    EXPECT_EQ(watch.start.time_since_epoch().count(), 0);

    // Stopping an idle watch still stamps the end but leaves the start at zero.
    watch.Stop();
    EXPECT_EQ(watch.start.time_since_epoch().count(), 0);
    EXPECT_NE(watch.end.time_since_epoch().count(), 0);
    EXPECT_FALSE(watch.IsRunning());

    const auto before = std::chrono::steady_clock::now();
    watch.Start();
    EXPECT_TRUE(watch.IsRunning());
    EXPECT_GE(watch.start, before);
    watch.Stop();
    EXPECT_FALSE(watch.IsRunning());
    EXPECT_GE(watch.end, watch.start);
}

}  // namespace
