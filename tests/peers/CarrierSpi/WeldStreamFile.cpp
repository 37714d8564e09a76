/*
 * Reads and writes weld-stream files, both directions sharing the magic and the record header
 * size. Reading loads the whole file, then walks it with one offset, checking how many bytes are
 * left before it touches a header or a body. The kind byte is passed through without being judged.
 */
#include "WeldStreamFile.h"

#include <fstream>
#include <iterator>

namespace Kelvane::test {

namespace {

constexpr char kMagic[] = {'K', 'W', 'S', '1'};
constexpr size_t kRecordHeaderSize = 7;

}  // namespace

bool readWeldStream(const std::string& path, std::vector<WeldStreamRecord>& records, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (data.size() < sizeof kMagic || !std::equal(std::begin(kMagic), std::end(kMagic), data.begin())) {
        error = path + " is not a weld stream (no KWS1)";
        return false;
    }
    // Cleared only once the magic matches: an earlier failure leaves the caller's records alone,
    // while a cut found later leaves the complete records before it in place.
    records.clear();
    size_t at = sizeof kMagic;
    while (at < data.size()) {
        if (data.size() - at < kRecordHeaderSize) {
            error = path + ": record header cut short at byte " + std::to_string(at);
            return false;
        }
        WeldStreamRecord record;
        // Each byte is widened before its shift, as a plain uint8_t would become a signed int,
        // where 0x80 or more shifted by 24 does not fit. The bytes E8 03 00 00 give 1000.
        record.timeMs = uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]} << 16 |
                        uint32_t{data[at + 3]} << 24;
        record.kind = data[at + 4];
        const size_t length = size_t{data[at + 5]} | size_t{data[at + 6]} << 8;
        at += kRecordHeaderSize;
        if (data.size() - at < length) {
            error = path + ": record of " + std::to_string(length) + " bytes cut short";
            return false;
        }
        record.bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                            data.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        records.push_back(std::move(record));
    }
    return true;
}

bool writeWeldStream(const std::string& path, const std::vector<WeldStreamRecord>& records) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(kMagic, sizeof kMagic);
    for (const WeldStreamRecord& record : records) {
        // The length field has 16 bits, so a size of 65536 would be written as 0. Records before
        // the refused one may already be in the file.
        if (record.bytes.size() > 0xFFFF) {
            return false;
        }
        const uint8_t header[kRecordHeaderSize] = {static_cast<uint8_t>(record.timeMs),
                                                   static_cast<uint8_t>(record.timeMs >> 8),
                                                   static_cast<uint8_t>(record.timeMs >> 16),
                                                   static_cast<uint8_t>(record.timeMs >> 24),
                                                   record.kind,
                                                   static_cast<uint8_t>(record.bytes.size()),
                                                   static_cast<uint8_t>(record.bytes.size() >> 8)};
        file.write(reinterpret_cast<const char*>(header), sizeof header);
        file.write(reinterpret_cast<const char*>(record.bytes.data()),
                   static_cast<std::streamsize>(record.bytes.size()));
    }
    // A failed open or write stays set in the stream, so this one test after the flush covers them
    // all.
    return static_cast<bool>(file.flush());
}

}  // namespace Kelvane::test
