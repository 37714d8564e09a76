/*
 * Builds framed messages for the PC link and cuts received bytes back into messages. Bytes go in
 * through feed in pieces of whatever size, and next takes at most one frame per call, so a caller
 * repeats it until it returns NeedMore. A bad checksum costs only that frame, while a malformed
 * length stops the reader: feed then ignores its input and next keeps returning Malformed.
 */
#include "KelvaneQuorvantine/PcFrame.h"

#include <cstring>

namespace Quorvantine {

namespace {

constexpr uint8_t kHeader = 0xAA;
constexpr uint8_t kFooter = 0x55;

uint8_t sum8(const uint8_t* data, size_t size, uint8_t start = 0) {
    unsigned total = start;
    for (size_t i = 0; i < size; ++i) {
        total += data[i];
    }
    // Only the low byte is kept, so a total of 0x1F0 gives 0xF0.
    return static_cast<uint8_t>(total);
}

}  // namespace

std::vector<uint8_t> FrameNewFormatMessage(uint8_t productId, uint8_t messageId, const uint8_t* body,
                                           size_t size) {
    // The length counts the product and message ids as well as the body: a 3-byte body gives 5,
    // with the checksum at index 10 and the footer at 11.
    const uint16_t lengthField = static_cast<uint16_t>(size + 2);
    std::vector<uint8_t> frame(size + kNewFormatOverhead);
    frame[0] = kHeader;
    frame[1] = kNewFormatMessageType;
    frame[2] = 0;
    frame[3] = static_cast<uint8_t>(lengthField & 0xFF);
    frame[4] = static_cast<uint8_t>(lengthField >> 8);
    frame[5] = productId;
    frame[6] = messageId;
    if (size > 0) {
        std::memcpy(frame.data() + 7, body, size);
    }
    frame[7 + size] = sum8(frame.data() + 1, 6 + size);
    frame[8 + size] = kFooter;
    return frame;
}

void PcFrameReader::feed(const uint8_t* data, size_t size) {
    if (mMalformed || size == 0) {
        return;
    }
    // Keep the buffer from growing without bound: drop what was taken once it is most of it.
    if (mStart > 0 && mStart * 2 >= mBuffer.size()) {
        // Waiting until at least half is consumed keeps the bytes moved by erasing in proportion
        // to those already read.
        mBuffer.erase(mBuffer.begin(), mBuffer.begin() + static_cast<std::ptrdiff_t>(mStart));
        mStart = 0;
    }
    mBuffer.insert(mBuffer.end(), data, data + size);
}

PcFrameReader::Verdict PcFrameReader::next(quorvantine_msg& out) {
    if (mMalformed) {
        return Verdict::Malformed;
    }
    if (buffered() < kFrameHeadSize) {
        return Verdict::NeedMore;
    }
    const uint8_t* head = mBuffer.data() + mStart;
    const uint16_t lengthField = static_cast<uint16_t>(head[3] | (head[4] << 8));
    const bool newFormat = head[1] == kNewFormatMessageType;
    // A length below 2 cannot cover the two ids, and the body size computed below would wrap
    // around to a huge number.
    if (newFormat && lengthField < 2) {
        mMalformed = true;
        return Verdict::Malformed;
    }
    const size_t total = kFrameHeadSize + lengthField + 2;
    if (buffered() < total) {
        return Verdict::NeedMore;
    }
    const uint8_t* rest = head + kFrameHeadSize;
    const size_t bodySize = newFormat ? lengthField - 2u : lengthField;
    const uint8_t* body = newFormat ? rest + 2 : rest;
    const uint8_t checksum = head[total - 2];
    // The sum runs over type, node, length, product and id (new format), then the body.
    const uint8_t computed = sum8(head + 1, total - 3);
    // The frame is consumed before its checksum is judged, so the next call starts behind a bad
    // one. The head pointer stays valid because mBuffer itself is unchanged.
    mStart += total;
    if (computed != checksum) {
        return Verdict::BadChecksum;
    }
    out.header = head[0];
    out.message_type = head[1];
    out.node_address = head[2];
    out.message_len = lengthField;
    out.product_id = newFormat ? rest[0] : 0;
    out.message_id_new = newFormat ? rest[1] : 0;
    out.checksum = checksum;
    out.footer = head[total - 1];
    // Two extra zero bytes follow the body, so even an empty one gets a real allocation.
    out.body.reset(new uint8_t[bodySize + 2]());
    if (bodySize > 0) {
        std::memcpy(out.body.get(), body, bodySize);
    }
    return Verdict::Frame;
}

}  // namespace Quorvantine
