// Cloud mode under faults: welds published on the bus as the machine module publishes them,
// while the data repository, KelvaneVIRN and KelvaneHAL are each killed once and started again
// (as the system monitor would) and the cloud refuses every post for 20 s. Every weld whose end
// was published arrives whole: its start, every trace sample and its end, all under its start's
// id, and a body shown twice comes under one serial. The repository's store ends empty.

#include <cjson/cJSON.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "EventClient.h"
#include "EventTypes.h"
#include "CloudView.h"
#include "ModuleSystem.h"

namespace Kelvane::test {
namespace {

using namespace std::chrono_literals;

constexpr int kWelds = 5;
constexpr int kSamples = 20;

std::string weldId(int weld) { return "system-weld-" + std::to_string(weld); }
// Each sample's amps tell the weld and the sample apart.
int ampsOf(int weld, int sample) { return weld * 100 + sample; }

class CloudFaultTest : public ModuleSystem {
protected:
    Kelvane::DateTime now() { return Kelvane::DateTime::Now(CLOCK_REALTIME); }

    void publishStart(int weld) {
        Kelvane::WeldTriggerStart start;
        start.setId(weldId(weld));
        start.set_tag(weld);
        start.set_timestamp(now());
        start.set_samplePeriodus(100000);
        ASSERT_EQ(module.Publish("weld_trigger_start", start), 0);
    }
    void publishSamples(int weld, int from, int to) {
        for (int i = from; i < to; ++i) {
            Kelvane::WeldTraceData sample;
            sample.set_sequence(i + 1);
            sample.set_timestamp(now());
            sample.get_data().set_amps(ampsOf(weld, i));
            sample.get_data().set_volts(20);
            ASSERT_EQ(module.Publish("weld_trace_data", sample), 0);
        }
    }
    void publishEnd(int weld) {
        Kelvane::WeldTriggerEnd end;
        end.set_tag(weld);
        end.set_timestamp(now());
        ASSERT_EQ(module.Publish("weld_trigger_end", end), 0);
    }
    void publishWeld(int weld) {
        publishStart(weld);
        publishSamples(weld, 0, kSamples);
        publishEnd(weld);
    }
    // The repository (verbose) prints a line for every record it stores.
    int stored(const std::string& channel) {
        const std::string out = system.program("KelvaneDataRepository").stdoutText();
        const std::string line = " on " + channel + " with serial";
        int n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) {
            ++n;
        }
        return n;
    }

    Kelvane::EventClient module{"KelvaneModule"};
};

TEST_F(CloudFaultTest, EveryPublishedWeldArrivesWholeAcrossKillsAndARefusingCloud) {
    startBus(false, {"sink_status", "data_status"});
    startRepository();
    startHal();
    startVirn();
    ASSERT_TRUE(system.bus().waitFor(
        "sink_status", [](const cJSON* p) { return cJSON_IsTrue(cJSON_GetObjectItem(p, "connected")); }, bound(20s)))
        << system.outputs();
    ASSERT_EQ(module.Connect(socket()), 0);

    publishWeld(1);

    // KelvaneHAL dies in the middle of a weld.
    publishStart(2);
    publishSamples(2, 0, kSamples / 2);
    ASSERT_TRUE(system.kill("KelvaneHAL"));
    ASSERT_TRUE(system.restart("KelvaneHAL", bound(20s))) << system.outputs();
    publishSamples(2, kSamples / 2, kSamples);
    publishEnd(2);

    // The repository dies once it has stored a weld, before all of it went out.
    publishWeld(3);
    ASSERT_TRUE(waitUntil([&] { return stored("weld_trigger_end") >= 3; }, bound(20s))) << system.outputs();
    ASSERT_TRUE(system.kill("KelvaneDataRepository"));
    ASSERT_TRUE(system.restart("KelvaneDataRepository", bound(15s))) << system.outputs();

    // The cloud refuses for 20 s; KelvaneVIRN dies meanwhile, in the middle of the replays.
    CloudReply refused;
    refused.status = 503;
    cloud.setReply("/json/direct", refused);
    const auto refusedAt = std::chrono::steady_clock::now();
    publishWeld(4);
    ASSERT_TRUE(waitUntil([&] { return stored("weld_trigger_end") >= 1; }, bound(20s))) << system.outputs();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(system.kill("KelvaneVIRN"));
    ASSERT_TRUE(system.restart("KelvaneVIRN", bound(20s))) << system.outputs();
    std::this_thread::sleep_until(refusedAt + 20s);
    cloud.clearReply("/json/direct");

    publishWeld(5);

    ASSERT_TRUE(waitUntil(
        [&] {
            const CloudView view = accepted(cloud.requestsTo("/json/direct"));
            int ended = 0;
            for (const auto& [id, weld] : view.welds) {
                ended += weld.ends > 0 ? 1 : 0;
            }
            return ended == kWelds;
        },
        bound(90s)))
        << system.outputs();
    const size_t statusSeen = system.bus().count("data_status");
    EXPECT_TRUE(system.bus().waitFor(
        "data_status", [](const cJSON* p) { return jsonInteger(p, "ttl") == 0; }, bound(15s), statusSeen))
        << "the store did not empty";

    const auto posts = cloud.requestsTo("/json/direct");
    EXPECT_TRUE(std::any_of(posts.begin(), posts.end(), [](const CloudRequest& r) { return r.answeredStatus == 503; }))
        << "the cloud never refused a post";
    const CloudView view = accepted(posts);
    EXPECT_EQ(view.bodiesWithoutId, 0);
    EXPECT_EQ(view.welds.size(), static_cast<size_t>(kWelds));
    for (int weld = 1; weld <= kWelds; ++weld) {
        SCOPED_TRACE(weldId(weld));
        const auto found = view.welds.find(weldId(weld));
        ASSERT_NE(found, view.welds.end());
        EXPECT_GE(found->second.starts, 1);
        EXPECT_GE(found->second.ends, 1);
        for (int i = 0; i < kSamples; ++i) {
            EXPECT_GE(found->second.amps.count(ampsOf(weld, i)), 1u) << "sample " << i << " missing";
        }
        for (int amps : found->second.amps) {
            EXPECT_TRUE(amps >= ampsOf(weld, 0) && amps < ampsOf(weld, kSamples)) << "row of another weld: " << amps;
        }
    }
    for (const auto& [body, serials] : view.serialsOfBody) {
        EXPECT_EQ(serials.size(), 1u) << "a body sent again under a new serial: " << body;
    }
}

}  // namespace
}  // namespace Kelvane::test
