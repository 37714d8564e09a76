#pragma once
// Weld-stream files (tests/data/weldstreams/*.wstream): what the carrier and the machine sent
// during a weld, for playing back. Layout, little-endian:
//   "KWS1", then records: time (u32, ms from the start), kind (u8), length (u16), bytes
// Kind 1 is one SPI raw-data block (the carrier plays these); kinds 2, 3 and 4 are the module's
// weld start, trace sample and weld end as the JSON payload text it sends over the weld-data
// socket. Other kinds are kept as read.

#include <cstdint>
#include <string>
#include <vector>

namespace Kelvane::test {

struct WeldStreamRecord {
    static constexpr uint8_t kSpiBlock = 1;
    static constexpr uint8_t kModuleStart = 2;
    static constexpr uint8_t kModuleTrace = 3;
    static constexpr uint8_t kModuleEnd = 4;
    uint32_t timeMs = 0;
    uint8_t kind = 0;
    std::vector<uint8_t> bytes;
};

// Reads the whole file; false with `error` set when it cannot be read, lacks the magic, or ends
// inside a record.
bool readWeldStream(const std::string& path, std::vector<WeldStreamRecord>& records, std::string& error);
// Writes records in the same layout (tests make their files with it).
bool writeWeldStream(const std::string& path, const std::vector<WeldStreamRecord>& records);

}  // namespace Kelvane::test
