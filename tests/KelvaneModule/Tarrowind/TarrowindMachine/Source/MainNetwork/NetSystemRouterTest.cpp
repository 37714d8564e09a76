/*
 * Fills the router's transmit queues on link 0 until they refuse a frame. One test covers
 * broadcasts; the other asks for frame buffers, flushes one and then fills the mini queue. Each
 * starts with InitializeNetSystemRouter, because the queues outlive a single test.
 */
#include <gtest/gtest.h>

#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetSystemRouter.h"

namespace {

TEST(NetSystemRouter, BroadcastQueueReplacesByHeaderAndRefusesTheSeventeenth) {
    InitializeNetSystemRouter();
    uint8_t frame[8] = {0x00, 1, 47, 0, 9, 9, 9, 9};
    for (uint8_t command = 0; command < 16; command++) {
        frame[3] = command;
        ASSERT_TRUE(NetSystemRouterTxBroadcast(0, frame, 4, 6)) << int(command);
    }
    // Commands 0 to 15 hold all 16 places, so a new header is refused while a waiting header is
    // still accepted.
    frame[3] = 16;
    EXPECT_FALSE(NetSystemRouterTxBroadcast(0, frame, 4, 6)) << "a 17th distinct broadcast";
    frame[3] = 5;
    EXPECT_TRUE(NetSystemRouterTxBroadcast(0, frame, 4, 6)) << "the header of a waiting one";
    EXPECT_TRUE(NetSystemRouterTxBroadcast(0, frame, 4, 1)) << "no route: nothing to queue";
}

TEST(NetSystemRouter, QueuesByKindAndLimit) {
    InitializeNetSystemRouter();
    InitializeMainNetwork();
    MainNetworkData[0].SystemNodeID = 1;
    AN_SYS_TX_T* record = nullptr;
    EXPECT_EQ(QueueNetSystemRouterTx(0, 0x05, 2, 40, 16, nullptr), nullptr);
    EXPECT_EQ(QueueNetSystemRouterTx(0, 0x85, 2, 40, 16, &record), nullptr);
    EXPECT_EQ(QueueNetSystemRouterTx(0, 0x40, 255, 0, 9, &record), nullptr) << "slot frames carry at most 8";
    EXPECT_EQ(QueueNetSystemRouterTx(0, 0x00, 47, 81, 121, &record), nullptr);
    EXPECT_EQ(QueueNetSystemRouterTx(0, 0x05, 2, 40, 545, &record), nullptr);
    // 544 bytes is the most this type takes, as 545 was refused just above.
    uint8_t* frame = QueueNetSystemRouterTx(0, 0x05, 2, 40, 544, &record);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame[0], 0x05);
    EXPECT_EQ(frame[1], 1);
    EXPECT_EQ(frame[2], 2);
    EXPECT_EQ(frame[3], 40);
    EXPECT_EQ(record->RouteMask, 0);
    // The route mask stays 0 until this flush, which also sets the final size: 20 of the 544 bytes
    // reserved.
    FlushNetSystemRouterTx(record, 255, 20);
    EXPECT_EQ(record->RouteMask, 6);
    EXPECT_EQ(record->PayloadSize, 20);

    uint8_t mini[4 + 16] = {0x07, 1, 2, 40};
    // Identical mini frames each take a place, unlike broadcasts with one header, so the 33rd is
    // refused.
    for (int i = 0; i < 32; i++) {
        ASSERT_TRUE(NetSystemRouterTxMini(0, mini, 16, 2));
    }
    EXPECT_FALSE(NetSystemRouterTxMini(0, mini, 16, 2));
}

}  // namespace
