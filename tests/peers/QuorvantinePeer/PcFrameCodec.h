#pragma once
// The PC application's side of the bridge's TCP framing, written from the frame tables alone
// (nothing is shared with the bridge's code, so the two check each other).
//
// New format: AA F0 node len(u16 LE, body + 2) product type body checksum 55.
// Old format: AA type node len(u16 LE, body) body checksum 55.
// The checksum is the 8-bit sum of every byte between the header and the checksum.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace QuorvantinePeer {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kNewFormatMarker = 0xF0;

Bytes encodeNewFormat(uint8_t productId, uint8_t type, const Bytes& body, uint8_t node = 0);
Bytes encodeOldFormat(uint8_t type, const Bytes& body, uint8_t node = 0);

struct PcFrame {
    bool newFormat = false;
    uint8_t header = 0;
    uint8_t type = 0;  // message_id_new, or the old format's message_type
    uint8_t node = 0;
    uint8_t productId = 0;  // new format only
    Bytes body;
    uint8_t checksum = 0;
    bool checksumGood = false;
    uint8_t footer = 0;
};

// Reassembles frames from a byte stream cut anywhere. A new-format length field below 2 cannot
// be framed: the decoder then stops (broken() is true) and takes no more bytes.
class PcStreamDecoder {
  public:
    void feed(const uint8_t* data, size_t size);
    void feed(const Bytes& bytes) { feed(bytes.data(), bytes.size()); }
    // The next whole frame, good checksum or not, in arrival order.
    std::optional<PcFrame> next();
    bool broken() const { return mBroken; }
    size_t pending() const { return mBuffer.size() - mStart; }

  private:
    Bytes mBuffer;
    size_t mStart = 0;
    bool mBroken = false;
};

}  // namespace QuorvantinePeer
