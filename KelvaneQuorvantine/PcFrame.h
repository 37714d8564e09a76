#pragma once
// The PC link's framing, both formats, apart from any socket: a framer for what the bridge
// sends and an incremental reader that turns a byte stream cut anywhere into whole frames.
//
// New format: AA F0 node len(u16 LE = body + 2) product type body checksum 55.
// Old format (received only): AA type node len(u16 LE = body) body checksum 55.
// Checksum: the 8-bit sum of every byte between header and checksum. Header, footer, node and
// product of a received frame are not checked.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KelvaneQuorvantine/QuorvantineMsg.h"

namespace Quorvantine {

constexpr uint8_t kNewFormatMessageType = 0xF0;
constexpr size_t kFrameHeadSize = 5;      // header, message_type, node_address, message_len
constexpr size_t kNewFormatOverhead = 9;  // head, product_id, message_id_new, checksum, footer

// One new-format frame around `size` body bytes (size at most kMaxNewFormatBodySize; the caller
// checks). Pure, any thread.
std::vector<uint8_t> FrameNewFormatMessage(uint8_t productId, uint8_t messageId, const uint8_t* body,
                                           size_t size);

// Not thread-safe: one reader per connection, used by its one reading thread.
class PcFrameReader {
  public:
    enum class Verdict {
        NeedMore,     // no whole frame buffered
        Frame,        // `out` holds the next frame
        BadChecksum,  // the next frame was whole but its checksum is wrong; it is dropped
        Malformed,    // a new-format length below 2: the stream position is lost, nothing follows
    };

    // Appends received bytes. Ignored once the stream is Malformed.
    void feed(const uint8_t* data, size_t size);
    // Takes the next frame. For a Frame, `out` gets the fields as read: message_len is the length
    // field, and body a zeroed buffer of the body bytes plus two zero bytes (for the new format,
    // body bytes = length field - 2).
    Verdict next(quorvantine_msg& out);
    // Bytes buffered that do not yet form a whole frame (after next() gave NeedMore).
    size_t buffered() const { return mBuffer.size() - mStart; }

  private:
    std::vector<uint8_t> mBuffer;
    size_t mStart = 0;  // first byte not yet taken
    bool mMalformed = false;
};

}  // namespace Quorvantine
