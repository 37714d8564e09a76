// The batch file as a cut or a damaged medium may leave it: envelopes, each a JSON object and ',',
// with torn envelopes, zeroed runs or other bytes among them. What is kept and what is skipped
// must together be the whole text, in order, and what is kept must read again as it is, whole.

#include <cstdlib>
#include <string>

#include "BatchFile.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const KelvaneVIRN::BatchText batch = KelvaneVIRN::soundEnvelopes(text);
    size_t at = 0;
    size_t kept = 0;
    for (const auto& stretch : batch.damaged) {
        if (stretch.length == 0 || stretch.offset < at || stretch.offset + stretch.length > size) {
            std::abort();
        }
        kept += stretch.offset - at;
        at = stretch.offset + stretch.length;
    }
    kept += size - at;
    if (kept != batch.envelopes.size() || (kept > 0 && batch.envelopes.back() != ',')) {
        std::abort();
    }
    const KelvaneVIRN::BatchText again = KelvaneVIRN::soundEnvelopes(batch.envelopes);
    if (!again.damaged.empty() || again.envelopes != batch.envelopes) {
        std::abort();
    }
    return 0;
}
