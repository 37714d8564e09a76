/*
 * Checks the messages whose body the sender has already packed, and the two that have none. A
 * pre-packed message puts its type on the given bytes and copies them unchanged, and it refuses to
 * serialise without a body. An empty message instead succeeds with length zero and no buffer, so a
 * missing body is an error only for the first kind.
 */
#include <gtest/gtest.h>

#include "KelvaneQuorvantine/QuorvantineMessageTypes/EmptyMessages.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/PrePackedMessages.h"
#include "MessageBytes.h"

namespace Quorvantine {
namespace {

using test::Bytes;

// Runs the same checks for one message class; the constructor must accept a length and a body
// pointer.
template <typename Message>
void expectCopiesTheSendersBody(uint8_t type) {
    // All the classes fail on the same lines here, so the trace tells which one it was. The cast
    // makes it print a number instead of a character.
    SCOPED_TRACE(static_cast<int>(type));
    uint8_t body[] = {1, 2, 3, 4, 5};
    Message message(sizeof body, body);
    EXPECT_EQ(message.GetMessageType(), type);
    EXPECT_EQ(test::throughPeer(message), Bytes(body, body + sizeof body));

    // A length of 5 with a null body must be refused before anything is copied from it.
    Message withoutBody(5, nullptr);
    quorvantine_msg record;
    EXPECT_EQ(withoutBody.SerializeTo_RawMessageBuffer(&record), -22);
    EXPECT_EQ(message.SerializeTo_RawMessageBuffer(nullptr), -22);
}

TEST(PrePackedMessages, EachCopiesTheBodyUnderItsType) {
    expectCopiesTheSendersBody<QuorvantineMessage_StatusReportGeneral>(0x01);
    expectCopiesTheSendersBody<QuorvantineMessage_StatusReportSpecificTW>(0x02);
    expectCopiesTheSendersBody<QuorvantineMessage_ButtonReport>(0x09);
    expectCopiesTheSendersBody<QuorvantineMessage_DeviceIdentity>(0x0A);
    expectCopiesTheSendersBody<QuorvantineMessage_WeldLibrarySummary>(0x0B);
    expectCopiesTheSendersBody<QuorvantineMessage_WeldLibraryEntry>(0x0C);
    expectCopiesTheSendersBody<QuorvantineMessage_MemorySlot>(0x0D);
    expectCopiesTheSendersBody<QuorvantineMessage_USBEvent>(0x0E);
    expectCopiesTheSendersBody<QuorvantineMessage_PartReport>(0x11);
    expectCopiesTheSendersBody<QuorvantineMessage_WeldReport>(0x21);
    expectCopiesTheSendersBody<QuorvantineMessage_JointReport>(0x39);
    QuorvantineMessage_PartReport noBody;
    quorvantine_msg record;
    EXPECT_EQ(noBody.SerializeTo_RawMessageBuffer(&record), -22);
}

// These classes look only at whether a body is present, so the single byte 7 is enough for
// success. The rule holds even for the keep-alive, whose own serialised form has no body and would
// be refused here.
TEST(PrePackedMessages, NeverDecodedClassesOnlyAskForABody) {
    QuorvantineMessage_WeldReport message;
    EXPECT_EQ(message.DeserializeFrom_RawMessageBuffer(quorvantine_msg{}), -22);
    EXPECT_EQ(message.DeserializeFrom_RawMessageBuffer(test::receivedRecord({7})), 0);
    QuorvantineMessage_PCAliveRequest alive;
    EXPECT_EQ(alive.DeserializeFrom_RawMessageBuffer(quorvantine_msg{}), -22);
}

TEST(EmptyMessages, KeepAliveAndConfigurationRequestHaveNoBody) {
    QuorvantineMessage_PCAliveRequest alive;
    QuorvantineMessage_GeneralConfigRequest request;
    EXPECT_EQ(alive.GetMessageType(), 0x04);
    EXPECT_EQ(request.GetMessageType(), 0x81);
    for (QuorvantineMessage* message :
         {static_cast<QuorvantineMessage*>(&alive), static_cast<QuorvantineMessage*>(&request)}) {
        quorvantine_msg record;
        ASSERT_EQ(message->SerializeTo_RawMessageBuffer(&record), 0);
        EXPECT_EQ(record.message_len, 0);
        EXPECT_FALSE(record.body);
    }
    // With no body the length field is 2, and the byte before 0x55 is the low byte of F0 + 02 + 48
    // + 04 = 0x13E.
    EXPECT_EQ(QuorvantinePeer::encodeNewFormat(72, alive.GetMessageType(), test::serialized(alive)),
              (Bytes{0xAA, 0xF0, 0x00, 0x02, 0x00, 0x48, 0x04, 0x3E, 0x55}));
}

}  // namespace
}  // namespace Quorvantine
