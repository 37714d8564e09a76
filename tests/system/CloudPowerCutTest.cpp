// Cloud mode, the module's power cut mid-weld: every program killed -9 at once and each file put
// back as it was at its last sync (the store at its last flush, KelvaneVIRN's sampler state and
// the serial file at their last fsync), then everything started again, the store replaying what it
// still holds. The store makes the records it handed on durable only when it stores an end: with
// KelvaneVIRN held up late in the weld before the one cut, the store's last flush still holds that
// weld's last samples and end, which the sampler took and posted once it went on. After the cut
// the store replays them while the sampler has the cut weld open, with fewer samples than their
// sequence numbers. The cloud must end with each weld once, each body once, no row under another
// weld's id; the weld cut closes under its own id and every weld begun once the module is back
// arrives whole. What became of the welds is printed as the kill tests print it.

#include <thread>

#include "CloudWeldKills.h"
#include "DurableSync.h"
#include "PowerCut.h"

namespace Kelvane::test {
namespace {

// The machine's welds alternate: 2 s at 200 A, then 0.6 s at 150 A. KelvaneVIRN is held from
// this far into a long weld until after its end is stored; the short weld after it is cut.
constexpr std::chrono::milliseconds kHoldFrom{1500};
constexpr std::chrono::milliseconds kHoldUntil{2400};
constexpr std::chrono::milliseconds kCutInto{250};
constexpr std::chrono::milliseconds kCutBy{500};

const Moment kMidWeld{"mid-weld, every file put back as at its last sync", kCutInto};

class CloudPowerCutTest : public CloudWeldKills {
  protected:
    // Whether the start body of the machine's weld `index` is where a cut cannot take it: at the
    // cloud, or in KelvaneVIRN's batch file as the medium holds it.
    bool startBodyKept(int index) {
        std::vector<CloudRequest> posts = cloud.requestsTo("/json/direct");
        const auto durable = Kelvane::durableImageOf(system.file("/Kelvane"));
        if (durable && durable->count("batchedMessages") > 0) {
            CloudRequest queued;
            queued.answeredStatus = 200;
            queued.body = durable->at("batchedMessages");
            if (!queued.body.empty() && queued.body.back() == ',') {
                queued.body.pop_back();
            }
            posts.push_back(queued);
        }
        bool kept = false;
        forEachAcceptedWeldBody(posts, [&](const AcceptedWeldBody& body) {
            const std::optional<WallTime> time = envelopeTime(body.envelope);
            kept = kept || (body.kind[0] == 'S' && time && weldAt(*time) == index);
        });
        return kept;
    }
};

TEST_F(CloudPowerCutTest, APowerCutMidWeldLeavesEachWeldAndEachBodyOnceAtTheCloud) {
    machineWeldLines = "samples-cycle 20,6\namps-cycle 200,150\n";
    PowerCut power(system.root());
    system.addEnvironment(power.environment());
    startCloudSystem();
    for (const char* file : {"/Kelvane/repo.config", "/Kelvane/identity.config"}) {
        ASSERT_TRUE(keepOnMedium(system.file(file))) << file;
    }
    // The weld before the one cut is long: KelvaneVIRN, held from late in it until after its end
    // is stored, takes its last samples and end after the store's flush, well before the short
    // weld cut begins.
    int before = std::max(firstWeldAfter(moduleBackAt(0), 0ms),
                          firstWeldAfter(std::chrono::system_clock::now() + 200ms, kHoldFrom));
    before += before % 2 == 1 ? 1 : 0;
    const int weld = before + 1;
    std::this_thread::sleep_until(machineWeldBegins(before) + kHoldFrom);
    ASSERT_TRUE(system.pause("KelvaneVIRN"));
    std::this_thread::sleep_until(machineWeldBegins(before) + kHoldUntil);
    ASSERT_TRUE(system.resume("KelvaneVIRN"));
    // Cut once KelvaneVIRN has taken the short weld's start from the store and its body is kept,
    // before the weld's end. A loaded KelvaneVIRN may take it too late: the weld is then lost
    // with the store's records since its last flush.
    std::this_thread::sleep_until(machineWeldBegins(weld) + kCutInto);
    const bool kept = waitUntil([&] { return startBodyKept(weld); },
                                std::chrono::duration_cast<std::chrono::milliseconds>(
                                    machineWeldBegins(weld) + kCutBy - std::chrono::system_clock::now()));
    const size_t connections = system.bus().count("power_source_connection");
    ASSERT_TRUE(system.restartEverything({"machine_simulator"}, bound(20s), [&] { power.cut(); }))
        << system.outputs();
    const std::vector<Kill> kills{{&kMidWeld, weld, moduleBackAt(connections)}};
    constexpr int kWelds = 2;
    finish(kills, kWelds);
    if (HasFailure()) {
        return;
    }
    std::map<int, std::vector<Fate>> fates;
    check("every program", kills, kWelds, &fates);

    for (const auto& [index, got] : fates) {
        EXPECT_LE(got.size(), 1u) << "weld " << index + 1 << " came under " << got.size() << " ids";
    }
    EXPECT_EQ(fates[before], std::vector<Fate>{Fate::Whole}) << "weld " << before + 1 << ", ended before the cut";
    if (kept) {
        EXPECT_EQ(fates[weld].size(), 1u) << "weld " << weld + 1 << ", cut, at the cloud";
    } else {
        std::printf("the start body of the weld cut was not kept before the cut\n");
    }
    // A body posted again after the cut under a fresh serial is a copy the cloud cannot tell.
    for (const auto& [body, serials] : accepted(cloud.requestsTo("/json/direct")).serialsOfBody) {
        EXPECT_EQ(serials.size(), 1u) << "posted under " << serials.size() << " serials: " << body;
    }
}

}  // namespace
}  // namespace Kelvane::test
