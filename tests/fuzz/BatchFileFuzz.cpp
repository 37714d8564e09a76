// The batch file as a cut may leave it: envelopes, each a JSON object and ',', perhaps ending in
// part of one. The run of complete envelopes found must end in ',' and be found whole again in
// itself.

#include <cstdlib>
#include <string>

#include "BatchFile.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t complete = KelvaneVIRN::completeEnvelopesLength(text);
    if (complete > text.size() || (complete > 0 && text[complete - 1] != ',') ||
        KelvaneVIRN::completeEnvelopesLength(text.substr(0, complete)) != complete) {
        std::abort();
    }
    return 0;
}
