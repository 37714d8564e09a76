/*
 * Checks the messages the PC sends to us, general configuration and set time. Bodies built on the
 * PC side go through DeserializeFrom_RawMessageBuffer, and the resulting fields are compared and
 * serialised again. The two differ in strictness: the configuration takes one exact length, while
 * set time accepts extra bytes. A refused body leaves the fields checked here at their constructed
 * values.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "KelvaneQuorvantine/QuorvantineMessageTypes/ReceivedMessages.h"
#include "MessageBytes.h"
#include "PcBodies.h"

namespace Quorvantine {
namespace {

using test::Bytes;

// Eight fields fill nine bytes because the current threshold takes two and the others one each.
// Every field gets its own value, so that two swapped fields would not go unnoticed where they are
// compared.
TEST(ReceivedMessages, GeneralConfigurationTakesExactlyNineBytes) {
    QuorvantinePeer::GeneralConfigurationShort sent;
    sent.currentSensor = 1;
    sent.weldEndRequirementMs = 50;
    sent.weldStartCurrentThreshold = 0x0123;
    sent.gasType = 2;
    sent.preStartData = 3;
    sent.postEndData = 4;
    sent.sampleRate = 5;
    sent.generalSettings = 0x81;
    QuorvantineMessage_GeneralConfiguration message;
    ASSERT_EQ(message.DeserializeFrom_RawMessageBuffer(
                  test::receivedRecord(QuorvantinePeer::generalConfigurationBody(sent))),
              0);
    EXPECT_EQ(message.current_sensor, Sensor_1K_Amp);
    EXPECT_EQ(message.weldEndRequirementMSecs, 50);
    EXPECT_EQ(message.weldStartCurrentThreshold, 0x0123);
    EXPECT_EQ(message.generalSettings, 0x81);
    // Its serialiser writes the same nine bytes back.
    const auto back = QuorvantinePeer::decodeGeneralConfiguration(test::throughPeer(message));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->weldStartCurrentThreshold, 0x0123);
    EXPECT_EQ(back->postEndData, 4);
    EXPECT_EQ(back->sampleRate, 5);
}

TEST(ReceivedMessages, OtherLengthsLeaveTheConfigurationAsConstructed) {
    // No bytes, one too few and one too many. The filler 0x01 differs from the constructed values,
    // so a partial read before the refusal would show.
    for (size_t size : {0, 8, 10}) {
        SCOPED_TRACE(size);
        QuorvantineMessage_GeneralConfiguration message;
        EXPECT_EQ(message.DeserializeFrom_RawMessageBuffer(test::receivedRecord(Bytes(size, 0x01))), -22);
        EXPECT_EQ(message.current_sensor, Sensor_100_Amp);
        EXPECT_EQ(message.weldEndRequirementMSecs, 0);
        EXPECT_EQ(message.weldStartCurrentThreshold, 0);
    }
    QuorvantineMessage_GeneralConfiguration message;
    // A record without any body, unlike size 0 above, where receivedRecord still allocates a
    // buffer.
    EXPECT_EQ(message.DeserializeFrom_RawMessageBuffer(quorvantine_msg{}), -22);
}

TEST(ReceivedMessages, SetTimeReadsTheStampAsLocalTime) {
    QuorvantineMessage_SetTime message;
    EXPECT_EQ(message.GetMessageType(), 0x83);
    ASSERT_EQ(message.DeserializeFrom_RawMessageBuffer(
                  test::receivedRecord(QuorvantinePeer::setTimeBody(0x03, 0x07, 0x18, 0x09, 0x05, 0x0E))),
              0);
    EXPECT_EQ(message.time.getTime().tv_sec, 1709820309);  // 2024-03-07 14:05:09, TZ=UTC
    EXPECT_EQ(message.time.getTime().tv_nsec, 0);
    EXPECT_EQ(test::throughPeer(message), (Bytes{0x03, 0x07, 0x18, 0x09, 0x05, 0x0E}));

    QuorvantineMessage_SetTime longer;
    // The seventh byte, 0xFF, is ignored. The first six read month 12, day 31, year 30, then
    // second 59, minute 59, hour 23.
    EXPECT_EQ(longer.DeserializeFrom_RawMessageBuffer(test::receivedRecord({12, 31, 30, 59, 59, 23, 0xFF})),
              0);
    EXPECT_EQ(longer.time.getTime().tv_sec, 1924991999);  // 2030-12-31 23:59:59

    QuorvantineMessage_SetTime shorter;
    // The constructed time is read from this same object, since it need not be a fixed value. Five
    // bytes lack the hour, so the stamp is refused whole.
    const auto before = shorter.time.getTime().tv_sec;
    EXPECT_EQ(shorter.DeserializeFrom_RawMessageBuffer(test::receivedRecord({3, 7, 24, 9, 5})), -22);
    EXPECT_EQ(shorter.time.getTime().tv_sec, before);
}

}  // namespace
}  // namespace Quorvantine
