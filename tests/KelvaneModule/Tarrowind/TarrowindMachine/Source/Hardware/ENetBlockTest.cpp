/*
 * Checks the receive and transmit rings, which keep one slot free so that full and empty can be
 * told apart: 31 frames fit in one and 15 in the other. A sender sets the length of the head slot
 * and then pushes it. An index other than 0 acts as a ring that is both full and empty, so callers
 * neither read nor write it.
 */
#include <gtest/gtest.h>

#include "Hardware/ENetBlock.h"

namespace {

TEST(ENetBlock, RingsHoldOneLessThanTheirBuffers) {
    InitializeENetBlock();
    int received = 0;
    while (!ENetBlockRxIsFull(0) && received < 100) {
        SetENetBlockRxHeadSize(0, 700);  // clamped
        ASSERT_TRUE(PushENetBlockRxHead(0));
        received++;
    }
    EXPECT_EQ(received, 31);
    EXPECT_FALSE(PushENetBlockRxHead(0));
    // The 700 asked for was cut to the slot size of 612.
    EXPECT_EQ(GetENetBlockRxSize(0), 612);
    ASSERT_TRUE(PopENetBlockRx(0));
    EXPECT_FALSE(ENetBlockRxIsFull(0));

    int sent = 0;
    EXPECT_EQ(GetENetBlockTxCount(0), 15);
    while (!ENetBlockTxIsFull(0) && sent < 100) {
        EXPECT_FALSE(PushENetBlockTx(0)) << "a slot of length 0 is never advanced over";
        SetENetBlockTxSize(0, 60);
        EXPECT_EQ(GetENetBlockTxCount(0), 14 - sent);  // the reserved head slot counts as used
        ASSERT_TRUE(PushENetBlockTx(0));
        sent++;
    }
    EXPECT_EQ(sent, 15);
    EXPECT_EQ(GetENetBlockTxTailSize(0), 60);
    ASSERT_TRUE(PopENetBlockTxTail(0));
    EXPECT_EQ(GetENetBlockTxCount(0), 1);
}

TEST(ENetBlock, OnlyRingZeroExists) {
    InitializeENetBlock();
    EXPECT_TRUE(ENetBlockRxIsEmpty(1));
    EXPECT_TRUE(ENetBlockRxIsFull(1));
    EXPECT_TRUE(ENetBlockTxIsFull(1));
    EXPECT_TRUE(ENetBlockTxIsEmpty(1));
    EXPECT_EQ(GetENetBlockRxHead(1), nullptr);
    EXPECT_EQ(GetENetBlockTx(1), nullptr);
    EXPECT_EQ(GetENetBlockTxCount(1), 0);
    SetENetBlockTxSize(1, 60);
    EXPECT_FALSE(PushENetBlockTx(1));
    // The length set for ring 1 must not land in ring 0.
    EXPECT_EQ(GetENetBlockTxSize(0), 0);
}

}  // namespace
