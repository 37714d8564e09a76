/*
 * Checks the debug message, whose constructor arguments select one of three kinds: text, API error
 * or value. Every kind tested starts with a six-byte UTC stamp, the caller's first argument and a
 * kind byte, and the rest depends on the kind. Most tests read the body back through the PC's
 * decoder.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineDebugMessage.h"
#include "MessageBytes.h"
#include "PcBodies.h"

namespace Quorvantine {
namespace {

using test::Bytes;

TEST(QuorvantineDebugMessage, TextKind) {
    QuorvantineDebugMessage message(0x03, std::string("hello"));
    EXPECT_EQ(message.GetError(), 0);
    EXPECT_EQ(message.GetMessageType(), 0x06);
    const Bytes body = test::throughPeer(message);
    // Stamp 6, first argument 1, kind 1 and text length 1 make nine bytes before the five of
    // "hello".
    ASSERT_EQ(body.size(), 14u);
    EXPECT_EQ(body[6], 0x03);
    EXPECT_EQ(body[7], 1);
    EXPECT_EQ(body[8], 5);
    const auto decoded = QuorvantinePeer::decodeDebug(body);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->text, "hello");
}

// The length is one byte: a longer text is cut so that the length still tells the truth.
TEST(QuorvantineDebugMessage, TextsOver255BytesAreCut) {
    QuorvantineDebugMessage text(0, std::string(300, 'x'));
    Bytes body = test::serialized(text);
    // The text kind has 9 bytes before its text, so 9 + 255 = 264. The error kind adds a two-byte
    // error id ahead of the length, which moves the length to offset 10 and gives 11 + 255 = 266.
    ASSERT_EQ(body.size(), 264u);
    EXPECT_EQ(body[8], 255);
    QuorvantineDebugMessage error(0, 7, std::string(300, 'y'));
    body = test::serialized(error);
    ASSERT_EQ(body.size(), 266u);
    EXPECT_EQ(body[10], 255);
}

TEST(QuorvantineDebugMessage, ApiErrorAndValueKinds) {
    QuorvantineDebugMessage error(0x01, 0x1234, "bad");
    auto decoded = QuorvantinePeer::decodeDebug(test::throughPeer(error));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->kind, 9);
    EXPECT_EQ(decoded->errorId, 0x1234);
    EXPECT_EQ(decoded->declaredTextLength, 3u);
    EXPECT_EQ(decoded->text, "bad");
    EXPECT_EQ(test::serialized(error).size(), 14u);

    // The mask leaves 0x22334455, which the body holds in four bytes, low byte first, after the
    // eight common ones.
    QuorvantineDebugMessage value(0x02, 0x1122334455UL & 0xFFFFFFFFUL);
    const Bytes body = test::serialized(value);
    ASSERT_EQ(body.size(), 12u);
    EXPECT_EQ(body[7], 6);
    EXPECT_EQ(Bytes(body.begin() + 8, body.end()), (Bytes{0x55, 0x44, 0x33, 0x22}));
}

// The stamp is the wall clock broken down as UTC, whatever the local zone is.
TEST(QuorvantineDebugMessage, StampsTheCurrentUtcTime) {
    // Taken before the message stamps itself. The comparison stops at the hour, so a second or
    // minute passing in between does not matter.
    const time_t before = std::time(nullptr);
    QuorvantineDebugMessage message(0, 1UL);
    const auto decoded = QuorvantinePeer::decodeDebug(test::serialized(message));
    ASSERT_TRUE(decoded);
    struct tm utc {};
    gmtime_r(&before, &utc);
    EXPECT_EQ(decoded->time.year, utc.tm_year + 1900);
    EXPECT_EQ(decoded->time.month, utc.tm_mon + 1);
    EXPECT_EQ(decoded->time.day, utc.tm_mday);
    EXPECT_EQ(decoded->time.hour, utc.tm_hour);
}

}  // namespace
}  // namespace Quorvantine
