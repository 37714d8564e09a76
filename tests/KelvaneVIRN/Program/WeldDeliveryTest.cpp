// A weld from the machine to the cloud: published live as the machine module does, stored and
// replayed by the data repository, sampled and uploaded by KelvaneVIRN, which is killed halfway
// through the trace and started again.

#include <cjson/cJSON.h>
#include <signal.h>

#include <map>
#include <set>

#include "VirnSystemHarness.h"

namespace KelvaneVIRN::test {
namespace {

using Kelvane::test::readFile;
using Kelvane::test::writeFile;

constexpr const char* kWeldId = "weld-e2e-1";
constexpr int kSamples = 50;

Kelvane::DateTime now() { return Kelvane::DateTime::Now(CLOCK_REALTIME); }

// What the cloud received of the weld.
struct Delivery {
    int starts = 0;
    int ends = 0;
    std::multiset<int> traceAmps;      // the amps column of every trace row
    std::set<std::string> otherWeldIds;
    // Each weld body's text with the serials it was sent under.
    std::map<std::string, std::set<double>> serialsOfBody;
};

Delivery delivered(const std::vector<CloudRequest>& posts) {
    Delivery d;
    for (const CloudRequest& post : posts) {
        // One envelope, or a batch of envelopes joined by ','.
        cJSON* envelopes = cJSON_Parse(("[" + post.body + "]").c_str());
        cJSON* envelope = nullptr;
        cJSON_ArrayForEach(envelope, envelopes) {
            const cJSON* body = cJSON_GetObjectItemCaseSensitive(envelope, "Body");
            const cJSON* serial = cJSON_GetObjectItemCaseSensitive(envelope, "MessageSerial");
            for (const char* name : {"StartWeldBody_v1", "TraceDataBody_v1", "EndWeldBody_v1"}) {
                const cJSON* inner = cJSON_GetObjectItemCaseSensitive(body, name);
                if (inner == nullptr) {
                    continue;
                }
                const cJSON* id = cJSON_GetObjectItemCaseSensitive(inner, "WeldId");
                if (!cJSON_IsString(id) || std::string(id->valuestring) != kWeldId) {
                    d.otherWeldIds.insert(cJSON_IsString(id) ? id->valuestring : "(none)");
                }
                char* text = cJSON_PrintUnformatted(body);
                d.serialsOfBody[text].insert(cJSON_IsNumber(serial) ? serial->valuedouble : -1);
                cJSON_free(text);
                if (std::string(name) == "StartWeldBody_v1") {
                    ++d.starts;
                } else if (std::string(name) == "EndWeldBody_v1") {
                    ++d.ends;
                } else {
                    const cJSON* period = cJSON_GetObjectItemCaseSensitive(
                        cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(inner, "TraceData"), 0),
                        "TabularDataPeriod");
                    const cJSON* row = nullptr;
                    cJSON_ArrayForEach(row, cJSON_GetObjectItemCaseSensitive(period, "Value")) {
                        // Columns: volts, amps, wire feed speed, gas, power.
                        d.traceAmps.insert(static_cast<int>(cJSON_GetArrayItem(row, 1)->valuedouble + 0.5));
                    }
                }
            }
        }
        cJSON_Delete(envelopes);
    }
    return d;
}

class WeldDeliveryTest : public VirnSystemHarness {
  protected:
    std::unique_ptr<ChildProcess> startRepository() {
        EXPECT_EQ(Kelvane::makeDirectories(mRoot.file("card")), 0);
        EXPECT_TRUE(writeFile(mRoot.file("Kelvane/repo.config"),
                              R"({"database":")" + mRoot.file("card/repo.db") + R"(","database_len":"256K"})"));
        auto repository = child("KelvaneDataRepository/KelvaneDataRepository", {"-f", "-s", socket()},
                                {{"KELVANE_REPOSITORY_WAITS", "sink_ms=300,confirm_ms=2000"}});
        EXPECT_TRUE(repository->start());
        EXPECT_TRUE(waitForSeen("process_ready", "index", "256", 15s)) << repository->stderrText();
        return repository;
    }
    std::unique_ptr<ChildProcess> startVirn(const std::string& waits = "keepalive_ms=2000,heartbeat_delay_ms=200") {
        const size_t before = seen("sink_status").size();
        auto program = virn(waits);
        EXPECT_TRUE(program->start());
        EXPECT_TRUE(waitForSeen("sink_status", "connected", "true", 30s, before)) << program->stderrText();
        return program;
    }
};

TEST_F(WeldDeliveryTest, EverySampleReachesTheCloudOnceAcrossAKillAndTheStoreEmpties) {
    watch<Kelvane::ProcessReady>("process_ready");
    watch<Kelvane::SinkStatus>("sink_status");
    watch<Kelvane::DataStatus>("data_status");
    startHal(true);
    auto repository = startRepository();
    auto program = startVirn();

    Kelvane::EventClient module("KelvaneModule");
    ASSERT_EQ(module.Connect(socket()), 0);
    Kelvane::WeldTriggerStart start;
    start.setId(kWeldId);
    start.set_tag(7);
    start.set_timestamp(now());
    start.set_samplePeriodus(100000);
    start.set_messageSerial(0);
    ASSERT_EQ(module.Publish("weld_trigger_start", start), 0);
    for (int i = 0; i < kSamples; ++i) {
        Kelvane::WeldTraceData sample;
        sample.set_sequence(i);
        sample.set_timestamp(now());
        sample.get_data().set_amps(100 + i);
        sample.get_data().set_volts(20);
        sample.set_messageSerial(0);
        ASSERT_EQ(module.Publish("weld_trace_data", sample), 0);
        if (i == 20) {
            // Mid-weld: the sampler has saved its state.
            ASSERT_TRUE(waitUntil([&] { return !readFile(mRoot.file("Kelvane/virn_accumulator.nv")).empty(); }, 5s));
            program->signal(SIGKILL);
            ASSERT_TRUE(program->waitForExit(5s));
            program = startVirn();
        }
        std::this_thread::sleep_for(100ms);
    }
    Kelvane::WeldTriggerEnd end;
    end.set_timestamp(now());
    end.set_tag(7);
    end.set_messageSerial(0);
    ASSERT_EQ(module.Publish("weld_trigger_end", end), 0);

    // The end body leaves with the batch once the repository reports an empty store.
    ASSERT_TRUE(waitUntil([&] { return delivered(mPeer.requestsTo("/json/direct")).ends >= 1; }, 60s))
        << program->stdoutText();
    const size_t statusSeen = seen("data_status").size();
    EXPECT_TRUE(waitForSeen("data_status", "ttl", "0", 10s, statusSeen));

    const Delivery d = delivered(mPeer.requestsTo("/json/direct"));
    EXPECT_GE(d.starts, 1);
    EXPECT_TRUE(d.otherWeldIds.empty()) << *d.otherWeldIds.begin();
    int repeated = 0;
    for (int amps = 100; amps < 100 + kSamples; ++amps) {
        const size_t n = d.traceAmps.count(amps);
        EXPECT_GE(n, 1u) << "sample " << amps - 100 << " missing";
        repeated += n > 1 ? static_cast<int>(n - 1) : 0;
    }
    EXPECT_LE(repeated, 1);
    EXPECT_EQ(d.traceAmps.size(), static_cast<size_t>(kSamples + repeated)) << "rows that are no sample";
    for (const auto& [body, serials] : d.serialsOfBody) {
        EXPECT_EQ(serials.size(), 1u) << body;
    }

    program->signal(SIGTERM);
    EXPECT_TRUE(program->waitForExit(15s));
    EXPECT_EQ(program->exitStatus(), 0);
}

// The cloud accepts every request and answers none for a while: each request gives up at its
// (shortened) total time, so the main loop keeps publishing its LED status, and the weld stored
// meanwhile reaches the cloud once it answers again.
TEST_F(WeldDeliveryTest, AStalledCloudHoldsTheLoopOneRequestAtATimeAndTheWeldFollows) {
    watch<Kelvane::ProcessReady>("process_ready");
    watch<Kelvane::SinkStatus>("sink_status");
    watch<Kelvane::KelvaneLedStatus>("kelvane_led_status");
    startHal(true);
    auto repository = startRepository();
    auto program = startVirn("keepalive_ms=2000,heartbeat_delay_ms=200,request_ms=1000");

    CloudReply stall;
    stall.stall = true;
    mPeer.setReply("/json/direct", stall);
    const size_t postsBefore = mPeer.requestsTo("/json/direct").size();
    Kelvane::EventClient module("KelvaneModule");
    ASSERT_EQ(module.Connect(socket()), 0);
    Kelvane::WeldTriggerStart start;
    start.setId(kWeldId);
    start.set_timestamp(now());
    start.set_samplePeriodus(100000);
    ASSERT_EQ(module.Publish("weld_trigger_start", start), 0);
    constexpr int kStalledSamples = 10;
    for (int i = 0; i < kStalledSamples; ++i) {
        Kelvane::WeldTraceData sample;
        sample.set_sequence(i);
        sample.set_timestamp(now());
        sample.get_data().set_amps(100 + i);
        sample.get_data().set_volts(20);
        ASSERT_EQ(module.Publish("weld_trace_data", sample), 0);
    }
    Kelvane::WeldTriggerEnd end;
    end.set_timestamp(now());
    ASSERT_EQ(module.Publish("weld_trigger_end", end), 0);

    // Requests reach the stalled cloud, one after another as each gives up; meanwhile the loop
    // goes on (between the replays, which hold the bus client's handlers, one request each).
    ASSERT_TRUE(mPeer.waitForRequests("/json/direct", postsBefore + 2, 20s));
    const size_t ledBefore = seen("kelvane_led_status").size();
    EXPECT_TRUE(waitUntil([&] { return seen("kelvane_led_status").size() >= ledBefore + 2; }, 12s))
        << "the main loop waited on the stalled cloud";
    EXPECT_GE(mPeer.requestsTo("/json/direct").size(), postsBefore + 4) << "a request waited beyond its bound";

    mPeer.clearReply("/json/direct");
    ASSERT_TRUE(waitUntil([&] { return delivered(mPeer.requestsTo("/json/direct")).ends >= 1; }, 60s))
        << program->stdoutText();
    const Delivery d = delivered(mPeer.requestsTo("/json/direct"));
    for (int amps = 100; amps < 100 + kStalledSamples; ++amps) {
        EXPECT_GE(d.traceAmps.count(amps), 1u) << "sample " << amps - 100 << " missing";
    }

    program->signal(SIGTERM);
    EXPECT_TRUE(program->waitForExit(15s));
    EXPECT_EQ(program->exitStatus(), 0);
}

}  // namespace
}  // namespace KelvaneVIRN::test
