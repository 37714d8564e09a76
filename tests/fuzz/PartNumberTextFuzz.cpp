// Part-number texts as machines report them in their information texts and program part fields:
// any bytes are read without reading past them (ASan), and a text with no letter and no "-"
// carries no revision.

#include <cstdlib>

#include "DataAccessSystem/DasData.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CxString text(data, data + size);
    uint32_t partNumber = 0;
    uint16_t revision = 0;
    DasApi::DasData::GetPartNumber(text, partNumber, revision);
    bool marked = false;
    for (uint8_t c : text) marked = marked || c >= 'A' || c == '-';
    if (!marked && revision != 0) std::abort();
    return 0;
}
