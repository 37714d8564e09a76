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

// One weld body the cloud accepted: its envelope, its kind ("StartWeldBody_v1",
// "TraceDataBody_v1" or "EndWeldBody_v1"), the body inside it and the whole "Body" as text.
struct AcceptedWeldBody {
    const cJSON* envelope;
    const char* kind;
    const cJSON* inner;
    std::string text;
};

// Calls `visit` for every weld body of the posts the cloud answered with 200: one envelope or a
// batch joined by ','.
template <typename Visit>
void forEachAcceptedWeldBody(const std::vector<CloudRequest>& posts, Visit visit) {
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
                AcceptedWeldBody accepted{envelope, kind, inner, text};
                cJSON_free(text);
                visit(accepted);
            }
        }
    }
}

// The rows of a trace body's "TraceData" period.
inline const cJSON* traceRows(const cJSON* inner) {
    const cJSON* period = cJSON_GetObjectItemCaseSensitive(
        cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(inner, "TraceData"), 0), "TabularDataPeriod");
    return cJSON_GetObjectItemCaseSensitive(period, "Value");
}

// What the cloud accepted, weld by weld.
inline CloudView accepted(const std::vector<CloudRequest>& posts) {
    CloudView view;
    forEachAcceptedWeldBody(posts, [&view](const AcceptedWeldBody& body) {
        view.serialsOfBody[body.text].insert(jsonInteger(body.envelope, "MessageSerial"));
        const cJSON* id = cJSON_GetObjectItemCaseSensitive(body.inner, "WeldId");
        if (!cJSON_IsString(id)) {
            ++view.bodiesWithoutId;
            return;
        }
        if (view.welds.count(id->valuestring) == 0) {
            view.order.push_back(id->valuestring);
        }
        WeldAtCloud& weld = view.welds[id->valuestring];
        if (body.kind[0] == 'S') {
            ++weld.starts;
        } else if (body.kind[0] == 'E') {
            ++weld.ends;
        } else {
            const cJSON* row = nullptr;
            cJSON_ArrayForEach(row, traceRows(body.inner)) {
                // Columns: volts, amps, wire feed speed, gas, power.
                weld.amps.insert(static_cast<int>(cJSON_GetArrayItem(row, 1)->valuedouble + 0.5));
            }
        }
    });
    return view;
}

}  // namespace Kelvane::test
