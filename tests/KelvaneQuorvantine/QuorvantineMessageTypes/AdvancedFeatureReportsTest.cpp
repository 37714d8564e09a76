/*
 * Checks how the two advanced feature reports lay out their bytes. Each report is built, given
 * entries through AddFeatureEntry and changed through its entries list, then sent through the
 * simulated PC's framing and decoded there. Both the raw offsets and the decoded values are
 * compared, so an error shared by writer and reader would still show at the checked offsets.
 */
#include <gtest/gtest.h>

#include "KelvaneQuorvantine/QuorvantineMessageTypes/AdvancedFeatureReports.h"
#include "MessageBytes.h"
#include "PcBodies.h"

namespace Quorvantine {
namespace {

using test::Bytes;

// Four header bytes come first, each 16-bit number low byte first, so 0x0102 becomes 02 01. Two
// entries of six bytes then give 4 + 2 * 6 = 16.
TEST(AdvancedFeatureReports, SetReportEntriesAreSixBytesInOrder) {
    QuorvantineMessage_AdvancedFeatureSetReport message(0x0102, 0x0304);
    EXPECT_EQ(message.GetMessageType(), 0x25);
    EXPECT_EQ(test::serialized(message), (Bytes{0x02, 0x01, 0x04, 0x03}));
    message.AddFeatureEntry(HEAT_INPUT, 1.5f);
    message.AddFeatureEntry(MOTOR_CURRENT, -2.0f);
    message.entries[1].warning_result = true;
    message.entries[1].under_error_result = true;
    const Bytes body = test::throughPeer(message);
    ASSERT_EQ(body.size(), 16u);
    EXPECT_EQ(body[4], 98);
    EXPECT_EQ(body[10], 101);
    // The second entry starts at 10 with its id, and its flag byte follows. The two results set
    // above share that byte as separate bits, 0x08 + 0x02 = 0x0A.
    EXPECT_EQ(body[11], 0x0A);
    const auto decoded = QuorvantinePeer::decodeAdvanced(body, 6);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->entries.size(), 2u);
    EXPECT_EQ(decoded->entries[0].value, 1.5f);
    EXPECT_EQ(decoded->entries[1].value, -2.0f);
}

// The entry size must be passed to the decoder, because the weld report's entries carry two
// percentage bytes more: 4 + 3 * 8 = 28, with ids at offsets 4, 12 and 20.
TEST(AdvancedFeatureReports, WeldReportEntriesAreEightBytes) {
    QuorvantineMessage_AdvancedFeatureWeldReport message(1, 2);
    EXPECT_EQ(message.GetMessageType(), 0x26);
    EXPECT_EQ(test::serialized(message).size(), 4u);
    for (int k = 0; k < 3; ++k) {
        message.AddFeatureEntry(HEAT_INPUT, static_cast<float>(k));
        message.entries.back().lower_fault_percentage = static_cast<uint8_t>(10 + k);
        message.entries.back().upper_fault_percentage = static_cast<uint8_t>(20 + k);
        message.entries.back().limits_applied = k == 2;
    }
    const Bytes body = test::throughPeer(message);
    ASSERT_EQ(body.size(), 28u);
    const auto decoded = QuorvantinePeer::decodeAdvanced(body, 8);
    ASSERT_TRUE(decoded);
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(body[4 + 8 * k], 98);
        EXPECT_EQ(decoded->entries[k].value, static_cast<float>(k));
        EXPECT_EQ(decoded->entries[k].lowerPercent, 10 + k);
        EXPECT_EQ(decoded->entries[k].upperPercent, 20 + k);
        EXPECT_EQ(decoded->entries[k].flags, k == 2 ? 0x01 : 0x00);
    }
}

TEST(AdvancedFeatureReports, EntriesRefuseTooLittleRoom) {
    uint8_t buffer[8] = {};
    QuorvantineAdvancedFeatureSet_Entry set(HEAT_INPUT, 1.0f);
    // The size argument decides, not the array, which has room for eight bytes. One byte short or
    // a null buffer gives -22 (-EINVAL); an exact fit returns the bytes written.
    EXPECT_EQ(set.SerializeTo_buffer(buffer, 5), -22);
    EXPECT_EQ(set.SerializeTo_buffer(nullptr, 6), -22);
    EXPECT_EQ(set.SerializeTo_buffer(buffer, 6), 6);
    QuorvantineAdvancedFeatureSetReport_Entry weld(MOTOR_CURRENT, 1.0f);
    EXPECT_EQ(weld.SerializeTo_buffer(buffer, 7), -22);
    EXPECT_EQ(weld.SerializeTo_buffer(buffer, 8), 8);
}

}  // namespace
}  // namespace Quorvantine
