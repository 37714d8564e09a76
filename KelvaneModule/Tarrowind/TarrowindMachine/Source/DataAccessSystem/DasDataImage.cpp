/*
 * Turns hexadecimal record text into one byte vector and a table of blocks that index into it.
 * Both public loaders go through load, which runs loadPass once, or twice when the first pass
 * finds that addresses count words, and empties the image unless a pass ends in Done. During a
 * pass a single open block grows at the end of mData; it enters mBlock only when a large gap or
 * the end record closes it.
 */
#include "DataAccessSystem/DasDataImage.h"

namespace DasApi {

namespace {

constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
// The line limits below bite first: 255 characters hold ':' and 127 bytes, 122 of them data, while
// 254 characters leave 126 whole bytes, 121 of them data.
constexpr size_t kMaxRecordBytes = 128;
constexpr size_t kFileLineLimit = 254;
constexpr size_t kTextLineLimit = 255;
// A gap of exactly 16 bytes is still filled; 17 starts a new block.
constexpr uint32_t kMaxGap = 16;
constexpr uint32_t kRow = 16;

enum : uint8_t { kData = 0, kEnd = 1, kLinearBase = 4, kLinearStart = 5 };

// -1 for anything but a hexadecimal digit.
int hexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes of a record line (without its ':'); false for a character that is not a digit before
// the line's end or an odd digit at it.
bool decodeRecord(const uint8_t* line, size_t length, std::vector<uint8_t>& bytes) {
    bytes.clear();
    size_t position = 0;
    // A blank or control character ends the record, so whatever follows it on the line is ignored.
    while (bytes.size() < kMaxRecordBytes && position < length && line[position] > 32) {
        const int high = hexDigit(line[position]);
        const int low = position + 1 < length ? hexDigit(line[position + 1]) : -1;
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
        position += 2;
    }
    return true;
}

// Rounds by length, not by address: a block of 20 bytes gets 12 more. It appends to the end of
// data, so the block must be the last one there.
void padToRow(std::vector<uint8_t>& data, DAS_DATA_IMAGE_BLOCK_T& block) {
    while (block.Length % kRow != 0) {
        data.push_back(0xFF);
        ++block.Length;
    }
}

}  // namespace

void DasDataImage::Clear() {
    mWordAddresses = false;
    mLineCount = 0;
    mBlock.clear();
    mData.clear();
}

const uint8_t* DasDataImage::GetBlockData(uint32_t block) const {
    // The pointer leads into mData and is good only until the next load or Clear.
    return block < mBlock.size() ? mData.data() + mBlock[block].Offset : nullptr;
}

uint32_t DasDataImage::CheckSum() const {
    uint32_t sum = 0;
    for (uint8_t byte : mData) sum += byte;
    return sum;
}

uint32_t DasDataImage::LoadImage(const uint8_t* text, size_t length) {
    // Null text counts as empty, which fails for want of an end record and returns 0.
    return load(text, text != nullptr ? length : 0, kTextLineLimit);
}

uint32_t DasDataImage::LoadImageFile(std::FILE* file) {
    Clear();
    if (file == nullptr) return 0;
    // rewind also clears the stream's error flag, so the ferror test below speaks only of this
    // read.
    std::rewind(file);
    std::vector<uint8_t> text;
    uint8_t chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) text.insert(text.end(), chunk, chunk + got);
    if (std::ferror(file)) return 0;
    return load(text.data(), text.size(), kFileLineLimit);
}

uint32_t DasDataImage::load(const uint8_t* text, size_t length, size_t lineLimit) {
    Clear();
    Pass pass = loadPass(text, length, lineLimit);
    if (pass == Pass::Restart) {
        // Everything from the first line again, the addresses now counting words.
        Clear();
        // Must follow Clear, which resets the flag. With it set loadPass cannot return Restart, so
        // two passes are the most.
        mWordAddresses = true;
        pass = loadPass(text, length, lineLimit);
    }
    if (pass != Pass::Done) {
        Clear();
        return 0;
    }
    return GetBlockCount();
}

// Expects mData and mBlock to be empty. expected is the address just after the last data byte;
// records may not step back behind it, not even across a new base.
DasDataImage::Pass DasDataImage::loadPass(const uint8_t* text, size_t length, size_t lineLimit) {
    DAS_DATA_IMAGE_BLOCK_T open = {kNoAddress, 0, 0};
    uint32_t expected = 0;
    uint32_t lastLength = 0;
    uint32_t base = 0;
    std::vector<uint8_t> bytes;

    size_t position = 0;
    while (position < length) {
        if (text[position] == '\r' || text[position] == '\n') {
            ++position;
            continue;
        }
        const uint8_t* line = text + position;
        size_t lineLength = 0;
        // The rest of an overlong line is taken as a line of its own, and skipped unless it begins
        // with ':'.
        while (position < length && lineLength < lineLimit && text[position] != '\r' && text[position] != '\n') {
            ++position;
            ++lineLength;
        }
        if (line[0] != ':') continue;

        ++mLineCount;
        if (lineLength < 3 || line[1] <= 32 || line[2] <= 32) return Pass::Failed;
        if (!decodeRecord(line + 1, lineLength - 1, bytes) || bytes.size() < 5) return Pass::Failed;
        const uint32_t count = bytes[0];
        // The five extra bytes are the count, two of address, the type and the checksum.
        if (bytes.size() != count + 5) return Pass::Failed;
        uint8_t sum = 0;
        for (uint8_t byte : bytes) sum = static_cast<uint8_t>(sum + byte);
        // The checksum byte makes the whole record add up to 0 modulo 256: 00 00 00 01 FF gives
        // 0x100, which is 0 in eight bits.
        if (sum != 0) return Pass::Failed;

        const uint8_t* data = bytes.data() + 4;
        const uint32_t recordAddress = static_cast<uint32_t>(bytes[1]) << 8 | bytes[2];
        const uint32_t address = (mWordAddresses ? recordAddress * 2 : recordAddress) + base;
        switch (bytes[3]) {
            case kData: {
                if (address < expected) {
                    // Word addresses show as a step of half the last length: after 16 bytes at 0,
                    // expected is 16, and a record at 8 gives 8 + 16 / 2 == 16.
                    if (!mWordAddresses && address + lastLength / 2 == expected) return Pass::Restart;
                    return Pass::Failed;
                }
                if (address > expected) {
                    if (open.Address == kNoAddress) {
                        // A block without an address starts at this record; filling before it
                        // would shift its bytes off their addresses.
                    } else if (address - expected <= kMaxGap) {
                        mData.insert(mData.end(), address - expected, 0xFF);
                        open.Length += address - expected;
                    } else if (open.Length > 0) {
                        padToRow(mData, open);
                        mBlock.push_back(open);
                        // The offset is taken after the padding, so the new block begins behind
                        // the filled row.
                        open = {kNoAddress, static_cast<uint32_t>(mData.size()), 0};
                    } else {
                        open.Address = kNoAddress;  // only empty records so far: start here
                    }
                }
                // The open block has to end where mData ends, or the bytes appended next would
                // fall outside it.
                if (open.Offset + open.Length != mData.size()) return Pass::Failed;
                mData.insert(mData.end(), data, data + count);
                open.Length += count;
                expected = address + count;
                lastLength = count;
                if (open.Address == kNoAddress) open.Address = address;
                break;
            }
            case kEnd:
                // A block without bytes is not stored, so a lone end record is a valid pass with
                // no blocks.
                if (open.Address != kNoAddress && open.Length > 0) {
                    padToRow(mData, open);
                    mBlock.push_back(open);
                }
                return Pass::Done;
            case kLinearBase:
                // The base is the record's two bytes; any other length is a damaged record.
                if (count != 2) return Pass::Failed;
                // Bytes 00 01 give 0x10000, or 0x20000 when addresses count words.
                base = (static_cast<uint32_t>(data[0]) << 8 | data[1]) << (mWordAddresses ? 17 : 16);
                break;
            case kLinearStart:
                break;
            default:
                return Pass::Failed;
        }
    }
    // The text ran out before an end record, so the image counts as truncated.
    return Pass::Failed;
}

}  // namespace DasApi
