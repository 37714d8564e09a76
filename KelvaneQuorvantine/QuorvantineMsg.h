#pragma once
// One PC frame in memory, as read from the link or about to be written to it.

#include <cstdint>
#include <memory>

namespace Quorvantine {

// The largest body a new-format frame carries: its length field holds body + 2 in 16 bits.
constexpr uint32_t kMaxNewFormatBodySize = 65533;

struct quorvantine_msg {
    uint8_t header = 0;
    uint8_t message_type = 0;
    uint8_t node_address = 0;
    // A received frame's handler sees the body length here (for the new format the length field
    // minus 2); a message's serialiser writes its body length here.
    uint16_t message_len = 0;
    uint8_t product_id = 0;
    uint8_t message_id_new = 0;
    // A received new-format body is followed by two zero bytes inside this buffer (it is as long
    // as the length field). Null for an empty body that was never allocated.
    std::unique_ptr<uint8_t[]> body;
    uint8_t checksum = 0;
    uint8_t footer = 0;
};

}  // namespace Quorvantine
