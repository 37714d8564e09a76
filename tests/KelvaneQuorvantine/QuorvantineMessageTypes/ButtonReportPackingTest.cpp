/*
 * Checks the overloads that pack a button report's body into a caller's buffer, both for the bytes
 * they write and for what they print. The capture helper runs one packer and returns the two
 * together. The last test hands a packed body to the report message and compares the complete
 * frame.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/ButtonReportPacking.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/PrePackedMessages.h"
#include "MessageBytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Packed {
    Bytes body;
    std::string printed;
};

// The packer's return value is the body length, so it must lie between 0 and 8, the size of the
// buffer. Only one stdout capture can be active at a time in GoogleTest, so a packer passed here
// must not start its own.
template <typename Pack>
Packed capture(Pack pack) {
    uint8_t buffer[8];
    testing::internal::CaptureStdout();
    const int size = pack(buffer);
    Packed out{Bytes(buffer, buffer + size), testing::internal::GetCapturedStdout()};
    return out;
}

TEST(ButtonReportPacking, ThreePackersOfOneTwoAndFourArguments) {
    auto one = capture([](uint8_t* p) { return PackButtonReportMessageBody(uint8_t{28}, p); });
    EXPECT_EQ(one.body, Bytes{28});
    EXPECT_EQ(one.printed, "");

    auto three = capture([](uint8_t* p) { return PackButtonReportMessageBody(36, uint16_t{2}, p); });
    EXPECT_EQ(three.body, (Bytes{0x24, 0x02, 0x00}));
    // This overload also prints each byte it packs, here 36 and then the 16-bit 2 as its low and
    // high bytes.
    EXPECT_EQ(three.printed, "i:36\ni:2\ni:0\n");

    auto four = capture([](uint8_t* p) { return PackButtonReportMessageBody(33, 1, 0, 0, p); });
    EXPECT_EQ(four.body, (Bytes{33, 1, 0, 0}));
    EXPECT_EQ(four.printed, "");
}

// An unknown function is only warned about; the bytes are still packed and the size returned. The
// number in the warning names the overload, not the count of values: four values report (3).
TEST(ButtonReportPacking, UnknownFunctionsArePackedAfterAWarning) {
    auto one = capture([](uint8_t* p) { return PackButtonReportMessageBody(uint8_t{40}, p); });
    EXPECT_EQ(one.body, Bytes{0x28});
    EXPECT_EQ(one.printed, "WARNING: This PackButtonReport(1) doesn't handle type: 40\n");

    // Function 28 is known to the one-value overload above but not to this one, so each overload
    // has its own set of known functions.
    auto three = capture([](uint8_t* p) { return PackButtonReportMessageBody(28, uint16_t{0x0102}, p); });
    EXPECT_EQ(three.body, (Bytes{28, 0x02, 0x01}));
    EXPECT_EQ(three.printed, "WARNING: This PackButtonReport(2) doesn't handle type: 28\ni:28\ni:2\ni:1\n");

    auto four = capture([](uint8_t* p) { return PackButtonReportMessageBody(25, 1, 2, 3, p); });
    EXPECT_EQ(four.printed, "WARNING: This PackButtonReport(3) doesn't handle type: 25\n");

    const int saved = KelvaneErrorLog::gVerbosity;
    // The verbosity is a global shared with the other tests, so it is put back right after the
    // call. At -1 the warning disappears while the body stays the same.
    KelvaneErrorLog::gVerbosity = -1;
    auto quiet = capture([](uint8_t* p) { return PackButtonReportMessageBody(uint8_t{40}, p); });
    KelvaneErrorLog::gVerbosity = saved;
    EXPECT_EQ(quiet.body, Bytes{0x28});
    EXPECT_EQ(quiet.printed, "");
}

TEST(ButtonReportPacking, TheReportCarriesThePackedBody) {
    uint8_t body[4];
    testing::internal::CaptureStdout();
    const int size = PackButtonReportMessageBody(uint8_t{0x1C}, body);
    testing::internal::GetCapturedStdout();
    Quorvantine::QuorvantineMessage_ButtonReport report(static_cast<uint16_t>(size), body);
    // The length field is 3 for one body byte, two more than the body. The byte 0x60 is the low
    // byte of the sum from 0xF0 through the body: F0 + 03 + 48 + 09 + 1C = 0x160.
    EXPECT_EQ(
        QuorvantinePeer::encodeNewFormat(72, report.GetMessageType(), Quorvantine::test::serialized(report)),
        (Bytes{0xAA, 0xF0, 0x00, 0x03, 0x00, 0x48, 0x09, 0x1C, 0x60, 0x55}));
}

}  // namespace
