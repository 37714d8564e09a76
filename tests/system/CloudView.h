#pragma once
// What the cloud stand-in accepted, read back weld by weld from its recorded posts.

#include <cjson/cJSON.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CloudPeer.h"
#include "SystemHarness.h"

namespace Kelvane::test {

// What the cloud accepted of one weld.
struct WeldAtCloud {
    int starts = 0;
    int ends = 0;
    std::multiset<int> amps;  // the amps column of every trace row
};

struct CloudView {
    std::map<std::string, WeldAtCloud> welds;  // by "WeldId"
    std::vector<std::string> order;            // the weld ids as they first came
    std::map<std::string, std::set<long long>> serialsOfBody;
    int bodiesWithoutId = 0;
};

// Reads the posts the cloud answered with 200: one envelope or a batch joined by ','.
inline CloudView accepted(const std::vector<CloudRequest>& posts) {
    CloudView view;
    for (const CloudRequest& post : posts) {
        if (post.answeredStatus != 200) {
            continue;
        }
        std::shared_ptr<cJSON> envelopes(cJSON_Parse(("[" + post.body + "]").c_str()), cJSON_Delete);
        const cJSON* envelope = nullptr;
        cJSON_ArrayForEach(envelope, envelopes.get()) {
            const cJSON* body = cJSON_GetObjectItemCaseSensitive(envelope, "Body");
            for (const char* kind : {"StartWeldBody_v1", "TraceDataBody_v1", "EndWeldBody_v1"}) {
                const cJSON* inner = cJSON_GetObjectItemCaseSensitive(body, kind);
                if (inner == nullptr) {
                    continue;
                }
                char* text = cJSON_PrintUnformatted(body);
                view.serialsOfBody[text].insert(jsonInteger(envelope, "MessageSerial"));
                cJSON_free(text);
                const cJSON* id = cJSON_GetObjectItemCaseSensitive(inner, "WeldId");
                if (!cJSON_IsString(id)) {
                    ++view.bodiesWithoutId;
                    continue;
                }
                if (view.welds.count(id->valuestring) == 0) {
                    view.order.push_back(id->valuestring);
                }
                WeldAtCloud& weld = view.welds[id->valuestring];
                if (kind[0] == 'S') {
                    ++weld.starts;
                } else if (kind[0] == 'E') {
                    ++weld.ends;
                } else {
                    const cJSON* period = cJSON_GetObjectItemCaseSensitive(
                        cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(inner, "TraceData"), 0),
                        "TabularDataPeriod");
                    const cJSON* row = nullptr;
                    cJSON_ArrayForEach(row, cJSON_GetObjectItemCaseSensitive(period, "Value")) {
                        // Columns: volts, amps, wire feed speed, gas, power.
                        weld.amps.insert(static_cast<int>(cJSON_GetArrayItem(row, 1)->valuedouble + 0.5));
                    }
                }
            }
        }
    }
    return view;
}

}  // namespace Kelvane::test
