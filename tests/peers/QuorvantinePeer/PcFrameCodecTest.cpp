/*
 * Pins down the protocol's wire bytes. Encoded frames are compared with literal byte sequences,
 * which holds header, length, checksum and footer fixed at once. The decoder is then fed encoder
 * output, cut or damaged, and drained with next() until it yields nothing. The last test covers
 * the builder that lays out bodies, apart from framing.
 */
#include <gtest/gtest.h>

#include "PcBodies.h"
#include "PcFrameCodec.h"

namespace QuorvantinePeer {
namespace {

// In the new format the length field is the body size plus 2, and the checksum is the low byte of
// the sum from 0xF0 up to the last body byte. For button 1C the length is 1 + 2 = 3, and 0xF0 +
// 0x03 + 0x48 + 0x09 + 0x1C = 0x160 gives 0x60.
TEST(PcFrameCodec, EncodesTheWorkedExamples) {
    struct Case {
        const char* name;
        Bytes frame;
        Bytes expected;
    } cases[] = {
        {"keep-alive request",
         encodeNewFormat(72, 0x04, {}),
         {0xAA, 0xF0, 0x00, 0x02, 0x00, 0x48, 0x04, 0x3E, 0x55}},
        {"button 1C",
         encodeNewFormat(72, 0x09, buttonBody(0x1C)),
         {0xAA, 0xF0, 0x00, 0x03, 0x00, 0x48, 0x09, 0x1C, 0x60, 0x55}},
        {"keep-alive answer",
         encodeNewFormat(0, 0x84, emptyBody()),
         {0xAA, 0xF0, 0x00, 0x02, 0x00, 0x00, 0x84, 0x76, 0x55}},
        {"part 42 selection",
         encodeNewFormat(0, 0xA3, partSelectionBody(42)),
         {0xAA, 0xF0, 0x00, 0x04, 0x00, 0x00, 0xA3, 0x2A, 0x00, 0xC1, 0x55}},
        {"set time",
         encodeNewFormat(0, 0x83, setTimeBody(0x03, 0x07, 0x18, 0x09, 0x05, 0x0E)),
         {0xAA, 0xF0, 0x00, 0x08, 0x00, 0x00, 0x83, 0x03, 0x07, 0x18, 0x09, 0x05, 0x0E, 0xB9, 0x55}},
        {"old-format status request", encodeOldFormat(0x06, {}), {0xAA, 0x06, 0x00, 0x00, 0x00, 0x06, 0x55}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.frame, c.expected) << c.name;
    }
}

// TCP keeps no boundaries: whatever the cut, the same frames come out, in order.
TEST(PcFrameCodec, ReassemblesFramesCutAtEveryByte) {
    Bytes stream = encodeNewFormat(0, 0x20, Bytes(240, 0x5A));
    const Bytes old = encodeOldFormat(0x06, {1, 2});
    stream.insert(stream.end(), old.begin(), old.end());
    const Bytes empty = encodeNewFormat(0, 0x84, {});
    stream.insert(stream.end(), empty.begin(), empty.end());
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        PcStreamDecoder decoder;
        decoder.feed(stream.data(), cut);
        std::vector<PcFrame> frames;
        // Draining before the rest arrives makes the decoder keep a partial frame across next()
        // calls as well as across feeds.
        while (auto frame = decoder.next()) {
            frames.push_back(*frame);
        }
        decoder.feed(stream.data() + cut, stream.size() - cut);
        while (auto frame = decoder.next()) {
            frames.push_back(*frame);
        }
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_TRUE(frames[0].newFormat);
        EXPECT_EQ(frames[0].type, 0x20);
        EXPECT_EQ(frames[0].body.size(), 240u);
        EXPECT_FALSE(frames[1].newFormat);
        EXPECT_EQ(frames[1].type, 0x06);
        EXPECT_EQ(frames[1].body, (Bytes{1, 2}));
        EXPECT_EQ(frames[2].type, 0x84);
        EXPECT_TRUE(frames[2].body.empty());
        for (const auto& frame : frames) {
            EXPECT_TRUE(frame.checksumGood);
            EXPECT_EQ(frame.footer, 0x55);
        }
        EXPECT_EQ(decoder.pending(), 0u);
    }
}

TEST(PcFrameCodec, ReportsABadChecksumAndGoesOn) {
    Bytes bad = encodeNewFormat(72, 0x09, {0x1C});
    // Seven header bytes and one body byte put the checksum at index 8; it goes from 0x60 to 0x61
    // while the framing stays intact.
    bad[7 + 1] += 1;
    const Bytes good = encodeNewFormat(72, 0x04, {});
    PcStreamDecoder decoder;
    decoder.feed(bad);
    decoder.feed(good);
    auto first = decoder.next();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->checksumGood);
    auto second = decoder.next();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->checksumGood);
    EXPECT_EQ(second->productId, 72);
}

// The length counts two bytes besides the body, so 0 or 1 would mean a negative body size.
TEST(PcFrameCodec, NewFormatLengthsBelowTwoBreakTheStream) {
    for (uint8_t length : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(length));
        PcStreamDecoder decoder;
        decoder.feed(Bytes{0xAA, 0xF0, 0x00, length, 0x00, 0x00, 0x00, 0x00, 0x55});
        EXPECT_FALSE(decoder.next());
        EXPECT_TRUE(decoder.broken());
        // A well-formed frame does not bring a broken decoder back.
        decoder.feed(encodeNewFormat(0, 0x84, {}));
        EXPECT_FALSE(decoder.next());
    }
    PcStreamDecoder old;
    old.feed(encodeOldFormat(0x06, {}));
    EXPECT_TRUE(old.next());
}

TEST(PcBodies, BuilderRefusesFieldsBeyondTheBody) {
    BodyBuilder body(4);
    // Fields may be set in any order; u16 is little-endian and text is cut to its width, so the C
    // does not spill over 0x34.
    body.u16(2, 0x1234).text(0, 2, "ABC");
    EXPECT_EQ(body.bytes(), (Bytes{'A', 'B', 0x34, 0x12}));
    // Four bytes from offset 1 would end one past the body.
    EXPECT_THROW(body.u32(1, 0), std::out_of_range);
    EXPECT_THROW(body.u8(4, 0), std::out_of_range);
    EXPECT_EQ(BodyBuilder(4).f32(0, 1.0f).bytes(), (Bytes{0x00, 0x00, 0x80, 0x3F}));
}

}  // namespace
}  // namespace QuorvantinePeer
