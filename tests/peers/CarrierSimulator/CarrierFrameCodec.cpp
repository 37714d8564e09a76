/*
 * Turns commands and payloads into frames and rebuilds them from single bytes. encodeFrame lays
 * out a complete frame in one call, with deliberate faults if asked, while FrameDecoder::feed
 * keeps its place between calls and so must see the bytes of one stream in order. Both take their
 * checksums from x25Crc.
 */
#include "CarrierFrameCodec.h"

namespace Kelvane::test {

uint16_t x25Crc(const uint8_t* data, size_t length) {
    // Table-free and MSB-of-register-on-the-right: the textbook reflected form.
    uint16_t reg = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((reg ^ (data[i] >> bit)) & 1) != 0;
            reg = static_cast<uint16_t>(reg >> 1);
            if (mix) {
                reg ^= 0x8408;
            }
        }
    }
    return static_cast<uint16_t>(reg ^ 0xFFFF);
}

std::vector<uint8_t> encodeFrame(uint8_t command, const std::vector<uint8_t>& payload, const FrameFaults& faults) {
    // The length goes out low byte first: 300 bytes give 0x2C, 0x01. An announced length changes
    // only this field, and the header CRC is computed over it, so the header still passes its
    // check.
    const uint16_t length = faults.announcedLength ? *faults.announcedLength : static_cast<uint16_t>(payload.size());
    std::vector<uint8_t> out{0x0A, command, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
    uint16_t crc = x25Crc(out.data(), 4);
    if (faults.badHeaderCrc) {
        crc ^= 0x5A5A;
    }
    out.push_back(static_cast<uint8_t>(crc >> 8));
    out.push_back(static_cast<uint8_t>(crc & 0xFF));
    if (!payload.empty()) {
        out.insert(out.end(), payload.begin(), payload.end());
        crc = x25Crc(payload.data(), payload.size());
        if (faults.badPayloadCrc) {
            crc ^= 0x0101;
        }
        out.push_back(static_cast<uint8_t>(crc >> 8));
        out.push_back(static_cast<uint8_t>(crc & 0xFF));
    }
    return out;
}

FrameDecoder::Event FrameDecoder::feed(uint8_t byte, CarrierFrame& frame) {
    if (!mInBody) {
        // Between frames, bytes are dropped until a 0x0A turns up, which is how the decoder gets
        // past noise.
        if (mHeader.empty() && byte != 0x0A) {
            return Event::None;
        }
        mHeader.push_back(byte);
        if (mHeader.size() < 6) {
            return Event::None;
        }
        const uint16_t crc = x25Crc(mHeader.data(), 4);
        const bool good = mHeader[4] == (crc >> 8) && mHeader[5] == (crc & 0xFF);
        mLength = static_cast<uint16_t>(mHeader[2] | (mHeader[3] << 8));
        const uint8_t command = mHeader[1];
        mHeader.clear();
        // All six bytes are gone by now, so the search for the next 0x0A starts with the following
        // byte, not inside the rejected header.
        if (!good) {
            return Event::BadHeaderCrc;
        }
        if (mLength == 0) {
            frame.command = command;
            frame.payload.clear();
            return Event::Frame;
        }
        mInBody = true;
        mBody.clear();
        mBody.push_back(command);  // kept in front while the body arrives
        return Event::None;
    }
    mBody.push_back(byte);
    // The body holds the command, the payload and two CRC bytes: a length of 3 is complete at 6
    // bytes.
    if (mBody.size() < 1u + mLength + 2u) {
        return Event::None;
    }
    mInBody = false;
    const uint16_t crc = x25Crc(mBody.data() + 1, mLength);
    const bool good = mBody[1 + mLength] == (crc >> 8) && mBody[2 + mLength] == (crc & 0xFF);
    if (!good) {
        return Event::BadPayloadCrc;
    }
    frame.command = mBody[0];
    frame.payload.assign(mBody.begin() + 1, mBody.begin() + 1 + mLength);
    return Event::Frame;
}

}  // namespace Kelvane::test
