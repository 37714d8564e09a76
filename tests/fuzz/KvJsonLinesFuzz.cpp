// kvjson's input: the name:value lines from standard input and the document they are placed
// over. The first byte picks the placement (bit 0 --array, bit 1 --field); if the rest holds a
// NUL, the text before it is the appended document and the text after it the lines.

#include <cstring>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "JsonDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    kvjson::Placement placement;
    placement.array = (data[0] & 1) != 0;
    if ((data[0] & 2) != 0) {
        placement.field = "data";
    }
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t nul = rest.find('\0');
    Json::Value root;
    if (nul != std::string::npos) {
        std::istringstream document(rest.substr(0, nul));
        if (!kvjson::readDocument(document, root)) {
            return 0;
        }
    }
    if (!kvjson::placementError(root, placement).empty()) {
        return 0;
    }
    std::istringstream lines(nul != std::string::npos ? rest.substr(nul + 1) : rest);
    kvjson::placeData(root, kvjson::readFields(lines), placement);
    (void)root.toStyledString();
    return 0;
}
