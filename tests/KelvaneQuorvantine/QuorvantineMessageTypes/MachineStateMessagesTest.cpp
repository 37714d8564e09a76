/*
 * Checks the two machine state messages, which share type 0x2D and begin with a six-byte local
 * time stamp followed by major and minor state. The lock state appends a 16-bit code, so a reader
 * has to tell the two apart by the body and not by the type.
 */
#include <gtest/gtest.h>

#include "KelvaneQuorvantine/QuorvantineMessageTypes/MachineStateMessages.h"
#include "MessageBytes.h"
#include "PcBodies.h"

namespace Quorvantine {
namespace {

using test::Bytes;

// 2024-03-07 14:05:09 UTC; the tests run with TZ=UTC, so local time is the same.
const Kelvane::Timespec64 kMarch7{1709820309, 0};

TEST(MachineStateMessages, StateIsTheLocalStampThenMajorAndMinor) {
    QuorvantineMessage_WMMState message(2, 5);
    message.time.setTime(kMarch7);
    EXPECT_EQ(message.GetMessageType(), 0x2D);
    // The stamp runs month, day, two-digit year, second, minute, hour: 0x18 is 24 and 0x0E is 14.
    EXPECT_EQ(test::throughPeer(message), (Bytes{0x03, 0x07, 0x18, 0x09, 0x05, 0x0E, 2, 5}));
    QuorvantineMessage_WMMState idle;
    EXPECT_EQ(test::serialized(idle).size(), 8u);
    EXPECT_EQ(test::serialized(idle)[6], 0);
}

TEST(MachineStateMessages, LockStateAddsTheCodeLowByteFirst) {
    QuorvantineMessage_WMMSystemLockState message(1, 0x1234);
    message.time.setTime(kMarch7);
    EXPECT_EQ(message.GetMessageType(), 0x2D);
    const auto decoded = QuorvantinePeer::decodeMachineState(test::throughPeer(message));
    ASSERT_TRUE(decoded);
    // The caller passes only the minor state and the code; the major state 4 comes from the class.
    EXPECT_EQ(decoded->major, 4);
    EXPECT_EQ(decoded->minor, 1);
    EXPECT_EQ(decoded->lockCode, 0x1234);
    EXPECT_EQ(decoded->time.year, 2024);
    EXPECT_EQ(decoded->time.hour, 14);
    const Bytes body = test::serialized(message);
    ASSERT_EQ(body.size(), 10u);
    EXPECT_EQ(Bytes(body.end() - 4, body.end()), (Bytes{0x04, 0x01, 0x34, 0x12}));
}

}  // namespace
}  // namespace Quorvantine
