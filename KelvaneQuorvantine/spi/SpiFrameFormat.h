#pragma once
// The carrier's raw-data frame on the SPI bus (little-endian fields):
//   0xA5, frame number, frames in block, payload size (u16), payload, checksum (u16)
// The checksum is the sum of the payload bytes modulo 65536; start byte and header are not
// covered. Pure functions: no I/O, no state.

#include <cstddef>
#include <cstdint>

namespace SpiFrameFormat {

constexpr uint8_t kStartByte = 0xA5;
constexpr size_t kHeaderSize = 4;
constexpr size_t kChecksumSize = 2;

struct Header {
    uint8_t FrameNumber = 0;
    uint8_t NumberOfFramesInBlock = 0;
    uint16_t PayloadSize = 0;
};

inline Header parseHeader(const uint8_t (&bytes)[kHeaderSize]) {
    Header header;
    header.FrameNumber = bytes[0];
    header.NumberOfFramesInBlock = bytes[1];
    header.PayloadSize = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
    return header;
}

inline uint16_t parseChecksum(const uint8_t (&bytes)[kChecksumSize]) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint16_t payloadChecksum(const uint8_t* payload, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i) {
        sum += payload[i];
    }
    return static_cast<uint16_t>(sum);
}

}  // namespace SpiFrameFormat
