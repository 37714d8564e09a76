/*
 * Checks how DasDataImage turns Intel HEX text into blocks of bytes. The helpers build record
 * lines with a correct checksum and the byte runs expected back; load() hands the text to
 * LoadImage and gives the number of blocks, where 0 means that nothing was loaded. The cases cover
 * gap filling and padding, base addresses, files that count in 16-bit words, faulty input,
 * overlong lines and loading from a FILE. One image object is often loaded several times, so the
 * tests also rely on a load replacing what the object held before.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DataAccessSystem/DasDataImage.h"

using DasApi::DasDataImage;

namespace {

// One Intel HEX record line with its checksum (`sumOf` lets a test give the sum of other bytes).
std::string record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    // The header is the data count, the address with its high byte first, then the type: eight
    // bytes at 0x0100 begin with 08 01 00 00.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t byte : bytes) sum = static_cast<uint8_t>(sum + byte);
    // The checksum is the two's complement of the sum, so all bytes of a record add up to 0 modulo
    // 256. The end record sums to 1 and gets FF, which makes it ":00000001FF".
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string line = ":";
    char pair[3];
    for (uint8_t byte : bytes) {
        std::snprintf(pair, sizeof(pair), "%02X", byte);
        line += pair;
    }
    return line + "\r\n";
}

std::vector<uint8_t> run(uint8_t first, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t index = 0; index < count; ++index) bytes[index] = static_cast<uint8_t>(first + index);
    return bytes;
}

const std::string kEnd = record(1, 0, {});

uint32_t load(DasDataImage& image, const std::string& text) {
    return image.LoadImage(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// GetBlockData gives null and GetBlockLength 0 for a block that is not there, so the result is
// then an empty vector.
std::vector<uint8_t> blockBytes(const DasDataImage& image, uint32_t block) {
    const uint8_t* data = image.GetBlockData(block);
    return std::vector<uint8_t>(data, data + image.GetBlockLength(block));
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DasDataImage, SmallGapsAreFilledAndBlocksPaddedToRows) {
    DasDataImage image;
    // 16 apart: one block, the 8-byte gap filled with 0xFF, padded to 32.
    ASSERT_EQ(load(image, record(0, 0x0100, run(1, 8)) + record(0, 0x0110, run(0x41, 8)) + kEnd), 1u);
    EXPECT_EQ(image.GetBlockAddress(0), 0x0100u);
    EXPECT_EQ(blockBytes(image, 0), concat(concat(run(1, 8), std::vector<uint8_t>(8, 0xFF)),
                                           concat(run(0x41, 8), std::vector<uint8_t>(8, 0xFF))));
    // The size counts fill bytes too: 8 data, 8 gap, 8 data and 8 padding.
    EXPECT_EQ(image.GetImageSize(), 32u);
    EXPECT_EQ(image.mLineCount, 3u);

    // 32 apart: two blocks of 16, each padded.
    ASSERT_EQ(load(image, record(0, 0x0100, run(1, 8)) + record(0, 0x0120, run(0x41, 8)) + kEnd), 2u);
    EXPECT_EQ(image.GetBlockAddress(0), 0x0100u);
    // The object was loaded again, so block 0 is the new 16-byte one and not the 32 bytes of the
    // first load.
    EXPECT_EQ(image.GetBlockLength(0), 16u);
    EXPECT_EQ(blockBytes(image, 0), concat(run(1, 8), std::vector<uint8_t>(8, 0xFF)));
    EXPECT_EQ(image.GetBlockAddress(1), 0x0120u);
    // Offset is the block's place in the stored data, not its address: block 0 takes up 16 bytes,
    // so block 1 starts at 16.
    EXPECT_EQ(image.mBlock[1].Offset, 16u);
    EXPECT_EQ(blockBytes(image, 1), concat(run(0x41, 8), std::vector<uint8_t>(8, 0xFF)));
    // A plain sum over all 32 bytes, fill included: 1 to 8 give 36, 0x41 to 0x48 give 520 + 28,
    // and the 16 fill bytes give 4080, together 4664.
    EXPECT_EQ(image.CheckSum(), (36u + 0x41 * 8 + 28) + 16u * 0xFF);
    EXPECT_EQ(image.GetBlockData(2), nullptr);
    EXPECT_EQ(image.GetBlockLength(2), 0u);

    // A first record off a row boundary starts its block at its own address.
    ASSERT_EQ(load(image, record(0, 0x0008, run(1, 4)) + kEnd), 1u);
    EXPECT_EQ(image.GetBlockAddress(0), 0x0008u);
    EXPECT_EQ(blockBytes(image, 0)[0], 1);
}

TEST(DasDataImage, BaseAddressesAndTheIgnoredLines) {
    DasDataImage image;
    // The type 2 record would be a fault before the end record, as a later test shows; behind it,
    // it does no harm because reading has stopped.
    const std::string text = "comment line\n" + record(4, 0, {0x00, 0x02}) + record(5, 0, {0, 0, 1, 0}) +
                             record(0, 0x0010, run(9, 16)) + "\n\n" + kEnd + record(2, 0, {0, 0});
    ASSERT_EQ(load(image, text), 1u);
    // The type 4 record supplies the upper 16 bits: 0x0002 shifted up by 16, plus 0x0010.
    EXPECT_EQ(image.GetBlockAddress(0), 0x00020010u);
    EXPECT_EQ(blockBytes(image, 0), run(9, 16));
}

TEST(DasDataImage, AWordAddressedFileIsReadAgainWithDoubledAddresses) {
    DasDataImage image;
    // Each record address is half the byte address; the second record gives it away.
    const std::string text = record(4, 0, {0x00, 0x01}) + record(0, 0x0000, run(0, 16)) +
                             record(0, 0x0008, run(16, 16)) + record(0, 0x0020, run(32, 16)) + kEnd;
    // Read as bytes, the first record covers 0x0000 to 0x000F and the second would start inside it
    // at 0x0008. Doubled, they sit at 0x00 and 0x10 and join up.
    ASSERT_EQ(load(image, text), 2u);
    EXPECT_TRUE(image.mWordAddresses);
    // The base is doubled along with the record address: 0x00010000 becomes 0x00020000.
    EXPECT_EQ(image.GetBlockAddress(0), 0x00020000u);
    EXPECT_EQ(blockBytes(image, 0), run(0, 32));
    EXPECT_EQ(image.GetBlockAddress(1), 0x00020040u);
    // The lines are counted once, although the text is read twice.
    EXPECT_EQ(image.mLineCount, 5u);
}

TEST(DasDataImage, EveryFaultLeavesAnEmptyImage) {
    std::string changedDigit = record(0, 0x0000, {0x10, 0x22});
    // "0G" for 0x10, the checksum still that of 0x10: a loader reading 'G' as 16 would accept it.
    changedDigit.replace(9, 2, "0G");
    std::string badSum = record(0, 0, run(1, 4));
    // The third character from the end is the last checksum digit, before CR and LF. Choosing
    // between '0' and '1' makes sure that it really changes.
    badSum[badSum.size() - 3] = badSum[badSum.size() - 3] == '0' ? '1' : '0';
    const std::string good = record(0, 0x0000, run(1, 8));
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"bad checksum", badSum + kEnd},
        {"type 2", good + record(2, 0, {0x10, 0x00}) + kEnd},
        {"type 3", good + record(3, 0, {0, 0, 0, 0}) + kEnd},
        {"no end record", good},
        {"changed digit", changedDigit + kEnd},
        {"base of three bytes", record(4, 0, {0, 1, 2}) + good + kEnd},
        {"count too large", ":0500000001FA\r\n" + kEnd},
        {"short record", ":00000001\r\n"},
        {"space after colon", ": 0000001FF\r\n"},
        {"odd digit", good.substr(0, good.size() - 3) + "\r\n" + kEnd},
        {"address going back", record(0, 0x0100, run(1, 8)) + record(0, 0x0000, run(1, 8)) + kEnd},
        {"word file going back", record(0, 0x0000, run(0, 16)) + record(0, 0x0008, run(16, 16)) +
                                     record(0, 0x0000, run(0, 16)) + kEnd},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        DasDataImage image;
        // A good image goes in first, so that the checks below prove that a failed load clears it.
        ASSERT_EQ(load(image, good + kEnd), 1u);
        EXPECT_EQ(load(image, c.text), 0u) << c.name;
        EXPECT_EQ(image.GetBlockCount(), 0u) << c.name;
        EXPECT_EQ(image.GetImageSize(), 0u) << c.name;
        EXPECT_EQ(image.mLineCount, 0u) << c.name;
        EXPECT_FALSE(image.mWordAddresses) << c.name;
    }
}

TEST(DasDataImage, LongLinesContinueAsTheNextLine) {
    DasDataImage image;
    // A line holds 255 characters: after 255 spaces the record starts a line of its own; after 254
    // its ':' ends the long line and the rest is no record.
    EXPECT_EQ(load(image, std::string(255, ' ') + record(0, 0, run(1, 8)) + kEnd), 1u);
    // Only the end record is still recognised here, so there is no data to make a block from.
    EXPECT_EQ(load(image, std::string(254, ' ') + record(0, 0, run(1, 8)) + kEnd), 0u);
}

TEST(DasDataImage, AFileLoadsLikeText) {
    const std::string text = record(4, 0, {0x00, 0x01}) + record(0, 0x0000, run(0, 16)) +
                             record(0, 0x0008, run(16, 16)) + kEnd;
    DasDataImage fromText;
    ASSERT_EQ(load(fromText, text), 1u);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);  // left at its end: the loader rewinds
    DasDataImage fromFile;
    EXPECT_EQ(fromFile.LoadImageFile(file), 1u);
    EXPECT_EQ(fromFile.mData, fromText.mData);
    EXPECT_EQ(fromFile.GetBlockAddress(0), fromText.GetBlockAddress(0));
    EXPECT_TRUE(fromFile.mWordAddresses);
    std::fclose(file);

    // A null file is refused like a faulty one, and the image loaded just before is dropped.
    EXPECT_EQ(fromFile.LoadImageFile(nullptr), 0u);
    EXPECT_EQ(fromFile.GetBlockCount(), 0u);
}

}  // namespace
