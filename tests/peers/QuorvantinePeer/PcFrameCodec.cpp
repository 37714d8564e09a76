/*
 * Builds and takes apart checksummed frames in two layouts that share a five-byte head and a
 * two-byte trailer. Both encoders go through frame(), which adds the head, checksum and footer.
 * The decoder collects bytes with feed() and hands out whole frames with next(), which is to be
 * called until it returns nothing, since one feed may complete several frames.
 */
#include "PcFrameCodec.h"

namespace QuorvantinePeer {

namespace {

constexpr uint8_t kHeader = 0xAA;
constexpr uint8_t kFooter = 0x55;
constexpr size_t kHeadSize = 5;  // header, type, node, length

uint8_t sum8(const uint8_t* data, size_t size) {
    unsigned total = 0;
    for (size_t i = 0; i < size; ++i) {
        total += data[i];
    }
    return static_cast<uint8_t>(total);
}

Bytes frame(uint8_t type, uint8_t node, uint16_t lengthField, const Bytes& prefix, const Bytes& body) {
    Bytes out{kHeader, type, node, static_cast<uint8_t>(lengthField), static_cast<uint8_t>(lengthField >> 8)};
    out.insert(out.end(), prefix.begin(), prefix.end());
    out.insert(out.end(), body.begin(), body.end());
    // Starts after the header byte and runs before the checksum is appended, so neither is summed.
    out.push_back(sum8(out.data() + 1, out.size() - 1));
    out.push_back(kFooter);
    return out;
}

}  // namespace

Bytes encodeNewFormat(uint8_t productId, uint8_t type, const Bytes& body, uint8_t node) {
    // The length also counts the product and type bytes: a 9-byte body gives 11.
    return frame(kNewFormatMarker, node, static_cast<uint16_t>(body.size() + 2), Bytes{productId, type},
                 body);
}

Bytes encodeOldFormat(uint8_t type, const Bytes& body, uint8_t node) {
    return frame(type, node, static_cast<uint16_t>(body.size()), Bytes{}, body);
}

void PcStreamDecoder::feed(const uint8_t* data, size_t size) {
    if (mBroken) {
        return;
    }
    // The buffer is emptied only once all of it has been consumed; until then mStart just moves
    // past the frames already returned.
    if (mStart > 0 && mStart == mBuffer.size()) {
        mBuffer.clear();
        mStart = 0;
    }
    mBuffer.insert(mBuffer.end(), data, data + size);
}

std::optional<PcFrame> PcStreamDecoder::next() {
    if (mBroken || pending() < kHeadSize) {
        return std::nullopt;
    }
    const uint8_t* head = mBuffer.data() + mStart;
    const size_t lengthField = static_cast<size_t>(head[3]) | (static_cast<size_t>(head[4]) << 8);
    const bool newFormat = head[1] == kNewFormatMarker;
    // The two prefix bytes are part of the length, so a smaller value would make bodySize wrap
    // below zero.
    if (newFormat && lengthField < 2) {
        mBroken = true;
        return std::nullopt;
    }
    // Head, counted bytes, then checksum and footer: a length field of 11 gives 5 + 11 + 2 = 18.
    const size_t total = kHeadSize + lengthField + 2;
    if (pending() < total) {
        return std::nullopt;
    }
    PcFrame frame;
    frame.newFormat = newFormat;
    // Header and footer are passed on as received, without a check, so the caller can judge them.
    frame.header = head[0];
    frame.node = head[2];
    const uint8_t* rest = head + kHeadSize;
    size_t bodySize = lengthField;
    if (newFormat) {
        frame.productId = rest[0];
        frame.type = rest[1];
        rest += 2;
        bodySize -= 2;
    } else {
        frame.type = head[1];
    }
    frame.body.assign(rest, rest + bodySize);
    frame.checksum = head[total - 2];
    frame.footer = head[total - 1];
    // Leaves out header, checksum and footer: 15 of 18 bytes are summed. A mismatch is only
    // reported, and the frame is still consumed.
    frame.checksumGood = sum8(head + 1, total - 3) == frame.checksum;
    mStart += total;
    return frame;
}

}  // namespace QuorvantinePeer
