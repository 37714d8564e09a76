#pragma once
// A node firmware image read from Intel HEX text into blocks of contiguous bytes with their
// target addresses. Record types 0, 1, 4 and 5; small gaps are filled with 0xFF, blocks are padded
// to whole 16-byte rows, and a file that counts its addresses in 16-bit words is recognised at its
// second data record and read again with doubled addresses. Any fault clears the image.

#include <cstdint>
#include <cstdio>
#include <vector>

namespace DasApi {

typedef struct _DAS_DATA_IMAGE_BLOCK {
    uint32_t Address;  // target byte address of the block's first byte
    uint32_t Offset;   // where the block's bytes start in the image data
    uint32_t Length;   // bytes
} DAS_DATA_IMAGE_BLOCK_T;

class DasDataImage {
  public:
    DasDataImage() = default;
    virtual ~DasDataImage() = default;

    // The number of blocks loaded; 0 on any fault (the image is then empty) or for empty input.
    uint32_t LoadImage(const uint8_t* text, size_t length);
    // The same for an open file, read from its start, with lines of at most 254 characters.
    uint32_t LoadImageFile(std::FILE* file);

    void Clear();
    uint32_t GetBlockCount() const { return static_cast<uint32_t>(mBlock.size()); }
    // 0 (null) for a block that does not exist.
    uint32_t GetBlockLength(uint32_t block) const { return block < mBlock.size() ? mBlock[block].Length : 0; }
    uint32_t GetBlockAddress(uint32_t block) const { return block < mBlock.size() ? mBlock[block].Address : 0; }
    const uint8_t* GetBlockData(uint32_t block) const;
    // Bytes of all blocks, padding included.
    uint32_t GetImageSize() const { return static_cast<uint32_t>(mData.size()); }
    // The 32-bit sum of every byte of the image, padding included.
    uint32_t CheckSum() const;

    bool mWordAddresses = false;
    uint32_t mLineCount = 0;
    std::vector<DAS_DATA_IMAGE_BLOCK_T> mBlock;
    std::vector<uint8_t> mData;

  private:
    enum class Pass { Done, Failed, Restart };

    uint32_t load(const uint8_t* text, size_t length, size_t lineLimit);
    Pass loadPass(const uint8_t* text, size_t length, size_t lineLimit);
};

}  // namespace DasApi
