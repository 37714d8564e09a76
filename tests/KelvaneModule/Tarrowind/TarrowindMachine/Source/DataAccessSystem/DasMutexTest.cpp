/*
 * Checks that a DasMutex refuses a second lock by its holder but makes another thread wait, both
 * directly and through DasMutexGuard, whose Locked tells whether it got the lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DataAccessSystem/DasMutex.h"

using DasApi::DasMutex;
using DasApi::DasMutexGuard;

namespace {

TEST(DasMutex, ASecondLockByTheHolderFailsInsteadOfBlocking) {
    DasMutex mutex;
    EXPECT_FALSE(mutex.IsLocked());
    ASSERT_TRUE(mutex.Lock());
    EXPECT_TRUE(mutex.IsLocked());
    EXPECT_FALSE(mutex.Lock());
    {
        DasMutexGuard nested(mutex);
        EXPECT_FALSE(nested.Locked());
    }
    EXPECT_TRUE(mutex.IsLocked());  // the failed guard released nothing
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.IsLocked());
}

TEST(DasMutex, AnotherThreadWaitsForTheHolder) {
    DasMutex mutex;
    int guarded = 0;
    std::atomic<bool> unlocking{false};
    ASSERT_TRUE(mutex.Lock());
    std::thread other([&] {
        DasMutexGuard lock(mutex);
        ASSERT_TRUE(lock.Locked());
        EXPECT_TRUE(unlocking.load());
        guarded = 2;
    });
    guarded = 1;
    // Set before the unlock, so a thread that gets past its guard must read true; reading false
    // would mean it did not wait.
    unlocking = true;
    ASSERT_TRUE(mutex.Unlock());
    other.join();
    EXPECT_EQ(guarded, 2);
}

}  // namespace
