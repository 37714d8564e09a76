/*
 * Checks the reports sent about a weld: start and end, feature set and real-time data. The last
 * two take pointers and lengths from the caller and copy those runs behind a small header when
 * they are serialised. Besides the layout, the tests pin when serialising must fail: a null run
 * with a nonzero length, no real-time data, or a body too large for a frame.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KelvaneQuorvantine/QuorvantineMessageTypes/WeldReportMessages.h"
#include "MessageBytes.h"
#include "PcBodies.h"

namespace Quorvantine {
namespace {

using test::Bytes;

TEST(WeldReportMessages, WeldStartAndEnd) {
    QuorvantineMessage_WeldStartEnd start(WeldStart, 3, 7, 0);
    EXPECT_EQ(start.GetMessageType(), 0x21);
    // One event byte, two 16-bit ids and a 32-bit arc time make nine bytes, each number low byte
    // first. Start is event 0 and end is event 1.
    EXPECT_EQ(test::throughPeer(start), (Bytes{0x00, 0x03, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00}));
    QuorvantineMessage_WeldStartEnd end(WeldEnd, 0x0102, 0xFFFF, 0x0A0B0C0D);
    const auto decoded = QuorvantinePeer::decodeWeldStartEnd(test::throughPeer(end));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->event, 1);
    EXPECT_EQ(decoded->partId, 0x0102);
    EXPECT_EQ(decoded->weldId, 0xFFFF);
    EXPECT_EQ(decoded->arcTime, 0x0A0B0C0Du);
}

TEST(WeldReportMessages, FeatureSetCopiesTheThreeRunsInOrder) {
    const uint8_t faults[] = {0xF1, 0xF2};
    const uint8_t features[] = {0xE1, 0xE2, 0xE3};
    const uint8_t margins[] = {0xD1};
    QuorvantineMessage_FeatureSetReport message(9, 4, 70, 2, faults, 3, features, 1, margins);
    EXPECT_EQ(message.GetMessageType(), 0x23);
    const auto decoded = QuorvantinePeer::decodeFeatureSet(test::throughPeer(message));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->partId, 9);
    EXPECT_EQ(decoded->weldId, 4);
    EXPECT_EQ(decoded->mode, 70);
    // The body does not mark where one run ends and the next begins, so the decoder returns all
    // three as one rest and only their order can be compared.
    EXPECT_EQ(decoded->rest, (Bytes{0xF1, 0xF2, 0xE1, 0xE2, 0xE3, 0xD1}));

    // A null pointer is accepted as long as its length is 0, leaving the five header bytes. With
    // length 4 and no data, the message below is refused.
    QuorvantineMessage_FeatureSetReport bare(1, 2, 3, 0, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(test::serialized(bare).size(), 5u);
    QuorvantineMessage_FeatureSetReport missing(1, 2, 3, 4, nullptr, 0, nullptr, 0, nullptr);
    quorvantine_msg record;
    EXPECT_EQ(missing.SerializeTo_RawMessageBuffer(&record), -22);
}

// Sizes are summed wide: a sum beyond what a frame carries is refused, not wrapped into a small
// allocation that the copy then overruns (ASan would see it).
TEST(WeldReportMessages, BodiesBeyondAFrameAreRefused) {
    // As long as the largest 16-bit length, so each run can be read in full and a refusal comes
    // from the size alone.
    const std::vector<uint8_t> big(65535, 0xAB);
    struct Case {
        const char* name;
        uint16_t faults, features, margins;
        int expected;
    } cases[] = {
        {"largest body", 65528, 0, 0, 0},            // 65533
        {"one over", 65529, 0, 0, -22},              // 65534
        {"wraps 16 bits", 30000, 30000, 9995, -22},  // 69995 + 5 = 70000
        {"three at the top", 65535, 65535, 65535, -22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuorvantineMessage_FeatureSetReport message(1, 1, 0, c.faults, big.data(), c.features, big.data(),
                                                    c.margins, big.data());
        quorvantine_msg record;
        EXPECT_EQ(message.SerializeTo_RawMessageBuffer(&record), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(record.message_len, 65533);
        }
    }
    // The header here is six bytes, one more than in the feature set, so the largest run is one
    // shorter: 65527 + 6 = 65533.
    QuorvantineMessage_RealTimeDataReport fits(1, 1, 1, 65527, big.data());
    quorvantine_msg record;
    EXPECT_EQ(fits.SerializeTo_RawMessageBuffer(&record), 0);
    EXPECT_EQ(record.message_len, 65533);
    QuorvantineMessage_RealTimeDataReport over(1, 1, 1, 65528, big.data());
    EXPECT_EQ(over.SerializeTo_RawMessageBuffer(&record), -22);
    // 65535 + 6 = 65541 would wrap to 5 in 16 bits, less than the header itself.
    QuorvantineMessage_RealTimeDataReport top(1, 1, 1, 65535, big.data());
    EXPECT_EQ(top.SerializeTo_RawMessageBuffer(&record), -22);
}

TEST(WeldReportMessages, RealTimeDataCarriesTheMarkerAndNeedsData) {
    const uint8_t data[] = {10, 20, 30};
    QuorvantineMessage_RealTimeDataReport message(5, 6, 100, 3, data);
    EXPECT_EQ(message.GetMessageType(), 0x24);
    const auto decoded = QuorvantinePeer::decodeRealTime(test::throughPeer(message));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->partId, 5);
    EXPECT_EQ(decoded->weldId, 6);
    EXPECT_EQ(decoded->sampleRate, 100);
    // The marker is not a constructor argument; the message writes the 1 itself.
    EXPECT_EQ(decoded->marker, 1);
    EXPECT_EQ(decoded->data, (Bytes{10, 20, 30}));

    quorvantine_msg record;
    QuorvantineMessage_RealTimeDataReport empty(5, 6, 100, 0, data);
    // Unlike the feature set, this report cannot be empty. Zero length and a null buffer both give
    // -12 (-ENOMEM), not the -22 used for a body that is too large.
    EXPECT_EQ(empty.SerializeTo_RawMessageBuffer(&record), -12);
    QuorvantineMessage_RealTimeDataReport noBuffer(5, 6, 100, 3, nullptr);
    EXPECT_EQ(noBuffer.SerializeTo_RawMessageBuffer(&record), -12);
}

}  // namespace
}  // namespace Quorvantine
