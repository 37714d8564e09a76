/*
 * Builds the byte frames the simulated carrier sends. splitBlock cuts a block into payloads, and
 * encodeFrame wraps each one in its header and checksum.
 */
#include "CarrierSpiCodec.h"

#include <algorithm>

namespace Kelvane::test::carrierspi {

// The cast wraps the sum at 16 bits: 257 bytes of 0xFF give 65535, and one more gives 254.
uint16_t checksum(const Bytes& payload) {
    uint16_t sum = 0;
    for (uint8_t byte : payload) {
        sum = static_cast<uint16_t>(sum + byte);
    }
    return sum;
}

Bytes encodeFrame(uint8_t number, uint8_t framesInBlock, const Bytes& payload, uint16_t announced,
                  uint16_t checksumXor) {
    // Sized once, then filled: GCC 12 reads the payload's insert into a vector made from the
    // five header bytes as a copy past their end (a false -Warray-bounds).
    Bytes frame(5 + payload.size() + 2);
    frame[0] = 0xA5;
    frame[1] = number;
    frame[2] = framesInBlock;
    // Low byte first: an announced size of 2000 (0x07D0) is written as D0 07.
    frame[3] = static_cast<uint8_t>(announced & 0xFF);
    frame[4] = static_cast<uint8_t>(announced >> 8);
    std::copy(payload.begin(), payload.end(), frame.begin() + 5);
    const uint16_t sum = static_cast<uint16_t>(checksum(payload) ^ checksumXor);
    frame[frame.size() - 2] = static_cast<uint8_t>(sum & 0xFF);
    frame[frame.size() - 1] = static_cast<uint8_t>(sum >> 8);
    return frame;
}

std::vector<Bytes> splitBlock(const Bytes& block, Split split, size_t frameSize, std::mt19937& random) {
    std::vector<Bytes> pieces;
    // A frameSize of 0 must stop here, as the loop below would never advance.
    if (split == Split::OneFrame || block.empty() || frameSize == 0) {
        pieces.push_back(block);
        return pieces;
    }
    size_t at = 0;
    while (at < block.size()) {
        size_t size = frameSize;
        if (split == Split::Random) {
            size = std::uniform_int_distribution<size_t>(1, frameSize)(random);
        }
        // Cuts the last piece to what is left: 5000 bytes in frames of 2000 give 2000, 2000 and
        // 1000.
        size = std::min(size, block.size() - at);
        pieces.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(at),
                            block.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    return pieces;
}

}  // namespace Kelvane::test::carrierspi
