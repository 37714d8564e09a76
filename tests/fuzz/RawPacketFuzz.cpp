// A raw-data packet from the carrier, of any size and content, through the per-tenth weld
// monitoring: margins (twice, so that the window carries counts), features, limits and the
// weld report's accumulation. The packet lies in a buffer of exactly its size, so a read past it
// is caught; every margin must stay within 0..100.

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "KelvaneQuorvantine/RawDataPacket.h"
#include "KelvaneQuorvantine/Settings/WeldLimits.h"
#include "KelvaneQuorvantine/WeldProcessingSupport.h"
#include "KelvaneQuorvantine/WeldReportBody.h"

namespace {

WeldLimits limitsIn(const char* mode) {
    const char* fields[][2] = {{"Mode", mode},         {"CsaEnabled", "true"}, {"CsaLLimit", "100"},
                               {"CsaULimit", "400"},   {"VsaEnabled", "true"}, {"VsaLLimit", "10"},
                               {"VsaULimit", "40"},    {"WsaEnabled", "true"}, {"GsaEnabled", "true"},
                               {"OsaEnabled", "true"}, {"CbEnabled", "true"},  {"PPSEnabled", "true"},
                               {"PIEnabled", "true"},  {"SFEnabled", "true"}};
    cJSON* object = cJSON_CreateObject();
    for (const auto& field : fields) {
        cJSON_AddStringToObject(object, field[0], field[1]);
    }
    WeldLimits limits;
    limits.ReadFromJSON(object);
    cJSON_Delete(object);
    return limits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    static const WeldLimits steady = limitsIn("0");
    static const WeldLimits pulse = limitsIn("7");
    std::unique_ptr<uint8_t[]> packet(new uint8_t[size == 0 ? 1 : size]);
    if (size > 0) {
        std::memcpy(packet.get(), data, size);
    }
    const int length = static_cast<int>(size);
    for (const WeldLimits* limits : {&steady, &pulse}) {
        MarginWindow window;
        FeatureMargins margins;
        for (int round = 0; round < 2; ++round) {
            ComputeMargins(length, packet.get(), limits, false, window, margins);
            const uint8_t* bytes = &margins.bCurrentUpper;
            for (size_t i = 0; i < sizeof margins; ++i) {
                if (bytes[i] > 100) {
                    std::abort();
                }
            }
        }
        const Quorvantine::RawDataPacket view(packet.get(), length);
        if (view.valid()) {
            const FeatureSet features = view.features();
            FeatureFaults faults{};
            ApplyLimits(limits, 0, features, margins, faults);
            WeldReportBody body;
            ClearWeldReportBody(body);
            AccumulateAFeatureSet(1, features, body);
            AccumulateAFeatureSet(2, features, body);
            FinishWeldReportBodyFeatures(2, body);
            uint8_t out[kWeldReportBodySize];
            if (PackWeldReportMessageBody(body, out) != kWeldReportBodySize) {
                std::abort();
            }
        }
    }
    return 0;
}
