/*
 * Checks that the send queue counts bytes, not frames, against its capacity, and that a taken
 * frame keeps its room until done() reports bytes written.
 */
#include <gtest/gtest.h>

#include "KelvaneQuorvantine/PcSendQueue.h"

namespace Quorvantine {
namespace {

TEST(PcSendQueue, HoldsWholeFramesUpToItsCapacity) {
    PcSendQueue queue(10);
    EXPECT_TRUE(queue.push(std::vector<uint8_t>(4, 1)));
    EXPECT_TRUE(queue.push(std::vector<uint8_t>(6, 2)));
    EXPECT_FALSE(queue.push(std::vector<uint8_t>(1, 3))) << "a frame is taken whole or not at all";
    EXPECT_EQ(queue.bytes(), 10u);

    std::vector<uint8_t> frame;
    ASSERT_TRUE(queue.take(frame));
    EXPECT_EQ(frame, std::vector<uint8_t>(4, 1));
    EXPECT_FALSE(queue.push(std::vector<uint8_t>(1, 3))) << "a frame being written still counts";
    // Frees 3 of the 4 taken bytes: 10 - 3 leaves 7, so a 3-byte frame fits exactly.
    queue.done(3);
    EXPECT_TRUE(queue.push(std::vector<uint8_t>(3, 3)));
    EXPECT_FALSE(queue.push(std::vector<uint8_t>(11, 4)));

    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.bytes(), 0u);
    EXPECT_FALSE(queue.take(frame));
}

}  // namespace
}  // namespace Quorvantine
