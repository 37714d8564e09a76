/*
 * Checks the framing of PC messages in both directions. Frames built by the bridge's own writer
 * are compared with literal bytes or read back by the peer's decoder, and frames built by the
 * peer's encoder or by hand go through PcFrameReader. The reader keeps state between calls: feed()
 * appends bytes, next() yields one verdict at a time, and a caller repeats next() until it stops
 * returning Frame.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KelvaneQuorvantine/PcFrame.h"
#include "PcFrameCodec.h"

namespace Quorvantine {
namespace {

using Bytes = std::vector<uint8_t>;
using Verdict = PcFrameReader::Verdict;

TEST(PcFrame, FramesAsThePcReadsThem) {
    // The length is low byte first and counts product id and type as well as the body, so an empty
    // body gives 02 00. The checksum is the low byte of the sum between header and checksum: F0 +
    // 02 + 48 + 04 = 13E, sent as 3E.
    EXPECT_EQ(FrameNewFormatMessage(72, 0x04, nullptr, 0),
              (Bytes{0xAA, 0xF0, 0x00, 0x02, 0x00, 0x48, 0x04, 0x3E, 0x55}));
    const uint8_t button = 0x1C;
    EXPECT_EQ(FrameNewFormatMessage(72, 0x09, &button, 1),
              (Bytes{0xAA, 0xF0, 0x00, 0x03, 0x00, 0x48, 0x09, 0x1C, 0x60, 0x55}));
    // The longest body that fits: 65533 + 2 = 65535, the largest 16-bit length.
    const Bytes body(65533, 0xA5);
    const Bytes frame = FrameNewFormatMessage(7, 0x24, body.data(), body.size());
    QuorvantinePeer::PcStreamDecoder decoder;
    decoder.feed(frame);
    const auto decoded = decoder.next();
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->checksumGood);
    EXPECT_EQ(decoded->body, body);
}

TEST(PcFrame, ReaderVerdicts) {
    struct Case {
        const char* name;
        Bytes stream;
        Verdict expected;
    } cases[] = {
        {"empty", {}, Verdict::NeedMore},
        {"head short by one", {0xAA, 0xF0, 0x00, 0x02}, Verdict::NeedMore},
        {"rest short by one", {0xAA, 0xF0, 0x00, 0x02, 0x00, 0x00, 0x84, 0x76}, Verdict::NeedMore},
        {"whole", QuorvantinePeer::encodeNewFormat(0, 0x84, {}), Verdict::Frame},
        {"checksum off by one", {0xAA, 0xF0, 0x00, 0x02, 0x00, 0x00, 0x84, 0x77, 0x55}, Verdict::BadChecksum},
        {"other header and footer", {0x00, 0xF0, 0x00, 0x02, 0x00, 0x00, 0x84, 0x76, 0x00}, Verdict::Frame},
        {"new-format length 0", {0xAA, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00}, Verdict::Malformed},
        {"new-format length 1", {0xAA, 0xF0, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, Verdict::Malformed},
        {"old format empty", {0xAA, 0x06, 0x00, 0x00, 0x00, 0x06, 0x55}, Verdict::Frame},
        {"length beyond the data", {0xAA, 0xF0, 0x00, 0xFF, 0xFF, 0x00, 0x84}, Verdict::NeedMore},
    };
    // A fresh reader per case, because a Malformed verdict or leftover bytes would carry over into
    // the next one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PcFrameReader reader;
        reader.feed(c.stream.data(), c.stream.size());
        quorvantine_msg record;
        EXPECT_EQ(reader.next(record), c.expected);
    }
}

// The record keeps the length field as read and two zero bytes after the body, as handlers
// expect; a stream cut anywhere gives the same records.
TEST(PcFrame, RecordsFromAStreamCutAnywhere) {
    Bytes stream = QuorvantinePeer::encodeNewFormat(5, 0x20, Bytes(240, 0x33));
    const Bytes old = QuorvantinePeer::encodeOldFormat(0x06, {9, 8, 7});
    stream.insert(stream.end(), old.begin(), old.end());
    // Both ends are included, so one of the two pieces is empty at cut 0 and at the full size.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        PcFrameReader reader;
        std::vector<quorvantine_msg> records;
        for (const auto& piece : {std::make_pair(size_t{0}, cut), std::make_pair(cut, stream.size())}) {
            reader.feed(stream.data() + piece.first, piece.second - piece.first);
            quorvantine_msg record;
            while (reader.next(record) == Verdict::Frame) {
                records.push_back(std::move(record));
                // The body was moved out with the record, so the next call starts from a fresh
                // one.
                record = quorvantine_msg{};
            }
        }
        ASSERT_EQ(records.size(), 2u);
        // The new-format length as read: 240 body bytes plus product id and type. The old format
        // below counts the body alone, 3.
        EXPECT_EQ(records[0].message_len, 242);
        EXPECT_EQ(records[0].message_id_new, 0x20);
        EXPECT_EQ(records[0].product_id, 5);
        EXPECT_EQ(records[0].body[239], 0x33);
        EXPECT_EQ(records[0].body[240], 0);
        EXPECT_EQ(records[0].body[241], 0);
        EXPECT_EQ(records[1].message_type, 0x06);
        EXPECT_EQ(records[1].message_len, 3);
        EXPECT_EQ(Bytes(records[1].body.get(), records[1].body.get() + 5), (Bytes{9, 8, 7, 0, 0}));
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

TEST(PcFrame, ABadChecksumDropsOneFrameAndMalformedEndsTheStream) {
    Bytes stream = {0xAA, 0xF0, 0x00, 0x02, 0x00, 0x00, 0x84, 0x77, 0x55};
    const Bytes good = QuorvantinePeer::encodeNewFormat(0, 0x84, {});
    stream.insert(stream.end(), good.begin(), good.end());
    PcFrameReader reader;
    reader.feed(stream.data(), stream.size());
    quorvantine_msg record;
    EXPECT_EQ(reader.next(record), Verdict::BadChecksum);
    EXPECT_EQ(reader.next(record), Verdict::Frame);
    EXPECT_EQ(reader.next(record), Verdict::NeedMore);

    // A length of 1 cannot hold product id and type, so these five bytes are already enough for
    // the verdict. The good frame fed after them is never reached.
    const Bytes broken = {0xAA, 0xF0, 0x00, 0x01, 0x00};
    reader.feed(broken.data(), broken.size());
    reader.feed(good.data(), good.size());
    EXPECT_EQ(reader.next(record), Verdict::Malformed);
    EXPECT_EQ(reader.next(record), Verdict::Malformed);
}

}  // namespace
}  // namespace Quorvantine
