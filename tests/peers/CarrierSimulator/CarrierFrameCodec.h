#pragma once
// The simulated carrier's own frame codec, written apart from the code under test so a fault in
// one is not mirrored by the other: 0x0A, command, LE16 length, CRC-16/X-25 of the header (high
// byte first), payload, payload CRC (high byte first) when the payload is not empty.

#include <cstdint>
#include <optional>
#include <vector>

namespace Kelvane::test {

uint16_t x25Crc(const uint8_t* data, size_t length);

struct CarrierFrame {
    uint8_t command = 0;
    std::vector<uint8_t> payload;
};

// Faults a test may ask for when building a frame.
struct FrameFaults {
    bool badHeaderCrc = false;
    bool badPayloadCrc = false;
    std::optional<uint16_t> announcedLength;  // length field differing from the payload's size
};

std::vector<uint8_t> encodeFrame(uint8_t command, const std::vector<uint8_t>& payload, const FrameFaults& faults = {});

// Assembles frames from a byte stream; bad frames are counted and skipped.
class FrameDecoder {
public:
    enum class Event { None, Frame, BadHeaderCrc, BadPayloadCrc };
    // Feeds one byte; on Event::Frame the frame is in `frame`.
    Event feed(uint8_t byte, CarrierFrame& frame);

private:
    std::vector<uint8_t> mHeader;
    std::vector<uint8_t> mBody;
    uint16_t mLength = 0;
    bool mInBody = false;
};

}  // namespace Kelvane::test
