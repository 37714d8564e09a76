// kvjson's input: the name:value lines from standard input and the document they are placed
// over. The first byte picks the placement (bit 0 --array, bit 1 --field); if the rest holds a
// NUL, the text before it is the appended document and the text after it the lines.

#include <cstring>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "JsonDocument.h"

// Allocation stacks are not recorded for this target. JsonCpp comes from the system, built
// without frame pointers, and AddressSanitizer's fast unwinder makes ever new garbage stacks of
// its deep recursion; storing them grows the sanitizer's memory past the fuzzers' 256 MB limit
// while the parser's own memory stays flat. To see where a block of a crash came from, rerun the
// input with ASAN_OPTIONS=malloc_context_size=30:fast_unwind_on_malloc=0.
extern "C" const char* __asan_default_options() { return "malloc_context_size=0"; }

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
