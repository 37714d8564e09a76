/*
 * Tests Packet, a movable window over a fixed buffer of 65536 bytes, and PacketPool, which lends
 * packets from an array the caller owns. Growing extends the window's end, and shrinking trims
 * either end. A refused change leaves the size as it was.
 */
#include "Packet.h"

#include <gtest/gtest.h>

#include <memory>

#include "PacketPool.h"

namespace {

TEST(Packet, WindowStaysInsideTheBuffer) {
    auto packet = std::make_unique<Packet>();
    ASSERT_TRUE(packet->Grow(10));
    ASSERT_TRUE(packet->ShrinkFront(10));  // start index 10, nothing held
    ASSERT_TRUE(packet->Grow(65520));      // 65530 held bytes ending 6 short of the end
    EXPECT_EQ(packet->Size(), 65520u);
    ASSERT_TRUE(packet->ShrinkBack(0));

    auto full = std::make_unique<Packet>();
    ASSERT_TRUE(full->Grow(65530));
    // 65530 + 7 = 65537, one more than the buffer holds; the 6 tried below fits exactly.
    EXPECT_FALSE(full->Grow(7));
    EXPECT_EQ(full->Size(), 65530u);
    EXPECT_TRUE(full->Grow(6));
    EXPECT_EQ(full->Size(), 65536u);
    EXPECT_FALSE(full->Grow(1));
    // In 32-bit arithmetic 65536 + 0xFFFFFFFF wraps to 65535, which would look like a valid size.
    EXPECT_FALSE(full->Grow(0xFFFFFFFFu));  // must not wrap past the check

    EXPECT_FALSE(full->ShrinkFront(65537));
    EXPECT_FALSE(full->ShrinkBack(65537));
    EXPECT_EQ(full->Size(), 65536u);
}

TEST(Packet, ShrinkMovesTheWindowAndResetChoosesWhetherToZero) {
    auto packet = std::make_unique<Packet>();
    ASSERT_TRUE(packet->Grow(4));
    for (int i = 0; i < 4; ++i) {
        (*packet)[i] = static_cast<uint8_t>(0xA0 + i);
    }
    ASSERT_TRUE(packet->ShrinkFront(1));
    ASSERT_TRUE(packet->ShrinkBack(1));
    EXPECT_EQ(packet->Size(), 2u);
    // Of A0 A1 A2 A3 the front cut drops A0 and the back cut drops A3, so index 0 now means A1.
    EXPECT_EQ((*packet)[0], 0xA1);
    EXPECT_EQ(static_cast<uint8_t*>(*packet)[1], 0xA2);

    packet->Reset(true);
    EXPECT_EQ(packet->Size(), 0u);
    ASSERT_TRUE(packet->Grow(4));
    // Reset(true) empties the window and moves it back to the start but keeps the bytes, so
    // growing again uncovers A3; Reset(false) clears them.
    EXPECT_EQ((*packet)[3], 0xA3);

    packet->Reset(false);
    ASSERT_TRUE(packet->Grow(4));
    EXPECT_EQ((*packet)[3], 0);
}

TEST(PacketPool, HandsOutTheLastFreedFirstAndZeroed) {
    auto packets = std::make_unique<Packet[]>(3);
    PacketPool pool(packets.get(), 3);

    Packet* first = pool.Allocate();
    EXPECT_EQ(first, &packets[2]);  // the last of the array comes out first
    Packet* second = pool.Allocate();
    Packet* third = pool.Allocate();
    EXPECT_EQ(pool.Allocate(), nullptr);

    ASSERT_TRUE(second->Grow(2));
    (*second)[0] = 0x55;
    pool.Free(*third);
    // Freed after third, so second must come out before it.
    pool.Free(*second);
    Packet* again = pool.Allocate();
    EXPECT_EQ(again, second);
    EXPECT_EQ(again->Size(), 0u);
    ASSERT_TRUE(again->Grow(1));
    EXPECT_EQ((*again)[0], 0);
    EXPECT_EQ(pool.Allocate(), third);
    EXPECT_EQ(pool.Allocate(), nullptr);
    (void)first;
}

}  // namespace
