#pragma once
// The carrier's side of the raw-data frame, written for the simulated carrier on its own:
//   0xA5, frame number, frames in block, payload size (u16 LE), payload, checksum (u16 LE)
// with the checksum the sum of the payload bytes modulo 65536.

#include <cstdint>
#include <random>
#include <vector>

namespace Kelvane::test::carrierspi {

using Bytes = std::vector<uint8_t>;

uint16_t checksum(const Bytes& payload);

// `announced` is the size written in the header; the real payload follows whatever it says.
// `checksumXor` spoils the checksum when non-zero.
Bytes encodeFrame(uint8_t number, uint8_t framesInBlock, const Bytes& payload, uint16_t announced,
                  uint16_t checksumXor = 0);
inline Bytes encodeFrame(uint8_t number, uint8_t framesInBlock, const Bytes& payload) {
    return encodeFrame(number, framesInBlock, payload, static_cast<uint16_t>(payload.size()));
}

// How a block is cut into frame payloads.
enum class Split {
    OneFrame,   // the whole block in one frame
    FixedSize,  // frames of `frameSize` bytes, the last one shorter
    Random,     // frames of 1..`frameSize` bytes
};
// An empty block gives one empty frame.
std::vector<Bytes> splitBlock(const Bytes& block, Split split, size_t frameSize, std::mt19937& random);

}  // namespace Kelvane::test::carrierspi
