// A firmware image as Intel HEX text, as a file from anyone would give it. The loader must read
// nothing past the text (ASan), and what it loads must hold together: blocks one after the other
// in the data, each a whole number of 16-byte rows at increasing addresses; a refused text leaves
// the image empty.

#include <cstdlib>
#include <cstring>

#include "DataAccessSystem/DasDataImage.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A heap copy of exactly the text, so a read past it is caught.
    uint8_t* text = static_cast<uint8_t*>(malloc(size > 0 ? size : 1));
    if (size > 0) memcpy(text, data, size);
    DasApi::DasDataImage image;
    const uint32_t blocks = image.LoadImage(text, size);
    free(text);

    if (blocks != image.GetBlockCount()) std::abort();
    if (blocks == 0 && (!image.mData.empty() || !image.mBlock.empty())) std::abort();
    uint32_t offset = 0;
    for (uint32_t block = 0; block < blocks; ++block) {
        const DasApi::DAS_DATA_IMAGE_BLOCK_T& entry = image.mBlock[block];
        if (entry.Offset != offset || entry.Length == 0 || entry.Length % 16 != 0) std::abort();
        offset += entry.Length;
    }
    if (offset != image.GetImageSize()) std::abort();
    return 0;
}
