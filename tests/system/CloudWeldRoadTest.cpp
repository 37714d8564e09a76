// The road of a weld in cloud mode: the simulated machine welds, KelvaneModule publishes each
// weld's start, trace and end on the bus, the data repository stores and replays them, and
// KelvaneVIRN posts them to the cloud stand-in: each weld arrives as start, trace and end bodies
// under its start's id, with a trace row for every sample the module published, and the
// repository's store ends empty.

#include <cjson/cJSON.h>

#include <map>
#include <string>
#include <vector>

#include "CloudView.h"
#include "MachineWeldSamples.h"
#include "ModuleSystem.h"

namespace Kelvane::test {
namespace {

using namespace std::chrono_literals;

constexpr int kWelds = 5;
// The machine's weld lasts 20 status reads of 100 ms; on a loaded machine (sanitizers, emulation,
// parallel tests) the module reads less often, and the machine gives fewer samples. Whatever it
// gave must arrive (expectEverySampleSent); this floor only says the module kept reading.
int fewestSamples() { return emulated() ? 5 : 15; }

// The published welds are welds of the machine, one after the other: each has every sample the
// machine gave it. A weld that began while the module was still reading the machine's description
// (its first weld, on a loaded machine) streams only from then on: the first may be short. A weld
// the machine gave no sample of (the module did not read it then, on a loaded machine) cannot be
// published, and is passed over.
bool publishedFrom(const std::vector<int>& published, const std::vector<int>& sent, size_t first) {
    size_t machineWeld = first;
    for (size_t i = 0; i < published.size(); ++i, ++machineWeld) {
        while (i > 0 && machineWeld < sent.size() && sent[machineWeld] == 0 && published[i] > 0) {
            ++machineWeld;
        }
        if (machineWeld >= sent.size()) {
            return false;
        }
        const bool whole = i == 0 ? published[0] <= sent[machineWeld]
                                  : static_cast<bool>(isEverySampleOf(published[i], sent[machineWeld]));
        if (!whole) {
            return false;
        }
    }
    return true;
}

void expectEverySampleSent(const std::vector<int>& published, const std::vector<int>& sent) {
    for (size_t first = 0; !published.empty() && first < sent.size(); ++first) {
        if (publishedFrom(published, sent, first)) {
            return;
        }
    }
    const auto text = [](const std::vector<int>& counts) {
        std::string out;
        for (int count : counts) out += " " + std::to_string(count);
        return out;
    };
    ADD_FAILURE() << "the machine gave its welds" << text(sent) << " samples, the module published"
                  << text(published);
}

// The samples of each weld the module published, in order: those between a start and its end.
std::vector<int> publishedSamples(const std::vector<BusLog::Entry>& entries) {
    std::vector<int> welds;
    bool open = false;
    for (const BusLog::Entry& e : entries) {
        if (e.channel == "weld_trigger_start") {
            welds.push_back(0);
            open = true;
        } else if (e.channel == "weld_trace_data" && open) {
            ++welds.back();
        } else if (e.channel == "weld_trigger_end" && open) {
            open = false;
        }
    }
    if (open) {
        welds.pop_back();  // not ended yet
    }
    return welds;
}

class CloudWeldRoadTest : public ModuleSystem {};

TEST_F(CloudWeldRoadTest, FiveWeldsOfTheMachineReachTheCloudWhole) {
    startBus(false, {"sink_status", "data_status", "weld_trigger_start", "weld_trace_data", "weld_trigger_end"});
    startRepository();
    startHal();
    startVirn();
    startMachine(6, 4);
    startModule();

    ASSERT_TRUE(waitUntil([&] { return publishedSamples(system.bus().all()).size() >= kWelds; }, bound(60s)))
        << system.outputs();
    ASSERT_TRUE(system.kill("machine_simulator"));
    std::vector<int> samples = publishedSamples(system.bus().all());
    samples.resize(kWelds);
    expectEverySampleSent(samples, machineWeldSamples(system.program("machine_simulator").stdoutText()));

    // The cloud names each weld by the id its start was stored under.
    auto arrived = [&] {
        const CloudView view = accepted(cloud.requestsTo("/json/direct"));
        int ended = 0;
        for (const auto& [id, weld] : view.welds) {
            ended += weld.ends > 0 ? 1 : 0;
        }
        return ended >= kWelds;
    };
    ASSERT_TRUE(waitUntil(arrived, bound(60s))) << system.outputs();
    const size_t statusSeen = system.bus().count("data_status");
    EXPECT_TRUE(system.bus().waitFor(
        "data_status", [](const cJSON* p) { return jsonInteger(p, "ttl") == 0; }, bound(15s), statusSeen))
        << "the store did not empty";

    const CloudView view = accepted(cloud.requestsTo("/json/direct"));
    EXPECT_EQ(view.bodiesWithoutId, 0);
    ASSERT_EQ(view.order.size(), static_cast<size_t>(kWelds));
    for (int i = 0; i < kWelds; ++i) {
        SCOPED_TRACE("weld " + std::to_string(i + 1) + ": " + view.order[i]);
        // The first may have begun while the module still read the machine's description (see
        // expectEverySampleSent); every later weld was read from its start.
        if (i > 0) {
            EXPECT_GE(samples[i], fewestSamples());
        }
        const WeldAtCloud& atCloud = view.welds.at(view.order[i]);
        EXPECT_EQ(atCloud.starts, 1);
        EXPECT_EQ(atCloud.ends, 1);
        // A row of 100 ms for each sample, each of the machine's 200 A.
        EXPECT_EQ(atCloud.amps.size(), static_cast<size_t>(samples[i]));
        EXPECT_EQ(atCloud.amps.count(200), atCloud.amps.size());
    }
}

}  // namespace
}  // namespace Kelvane::test

namespace Kelvane::test {
namespace {

// KelvaneModule dies in the middle of a weld and the system monitor starts it again: that weld
// may be lost (and the one it may join in the middle of), the next reaches the cloud whole.
TEST_F(CloudWeldRoadTest, AModuleKilledMidWeldLosesAtMostThatWeld) {
    startBus(false, {"sink_status", "data_status", "weld_trigger_start", "weld_trace_data", "weld_trigger_end"});
    startRepository();
    startHal();
    startVirn();
    startMachine(6, 5);
    startModule();

    // Mid-weld: its start and a few samples are out.
    ASSERT_TRUE(system.bus().waitFor("weld_trigger_start", [](const cJSON*) { return true; }, bound(30s)))
        << system.outputs();
    const size_t samplesBefore = system.bus().count("weld_trace_data");
    ASSERT_TRUE(waitUntil([&] { return system.bus().count("weld_trace_data") >= samplesBefore + 5; }, bound(5s)));
    ASSERT_TRUE(system.kill("KelvaneModule"));
    const size_t startsBefore = system.bus().count("weld_trigger_start");
    ASSERT_TRUE(system.restart("KelvaneModule", bound(20s))) << system.outputs();

    // The restarted module may join in the middle of a weld and publish the rest of it; the weld
    // after that one is whole.
    ASSERT_TRUE(waitUntil([&] { return publishedSamples(system.bus().all()).size() >= startsBefore + 2; },
                          bound(30s)))
        << system.outputs();
    ASSERT_TRUE(system.kill("machine_simulator"));
    std::vector<int> samples = publishedSamples(system.bus().all());
    samples.resize(startsBefore + 2);
    EXPECT_GE(samples.back(), fewestSamples()) << "the second weld after the restart is whole";
    // The weld published last came after another of the machine's, and has all its samples.
    expectEverySampleSent({0, samples.back()}, machineWeldSamples(system.program("machine_simulator").stdoutText()));

    // At the cloud the last weld is whole: one start, one end, a row for each sample.
    ASSERT_TRUE(waitUntil(
        [&] {
            const CloudView view = accepted(cloud.requestsTo("/json/direct"));
            return !view.order.empty() && view.welds.at(view.order.back()).ends > 0 &&
                   static_cast<int>(view.welds.at(view.order.back()).amps.size()) == samples.back();
        },
        bound(60s)))
        << system.outputs();
    const CloudView view = accepted(cloud.requestsTo("/json/direct"));
    const WeldAtCloud& last = view.welds.at(view.order.back());
    EXPECT_EQ(last.starts, 1);
    EXPECT_EQ(last.ends, 1);
    EXPECT_EQ(last.amps.count(200), last.amps.size());
}

}  // namespace
}  // namespace Kelvane::test
