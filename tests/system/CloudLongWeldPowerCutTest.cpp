// Cloud mode, a weld longer than one trace body, and a power cut just after its mid-weld trace
// body was handed over: KelvaneVIRN stops itself right after that body's sync into its batch file,
// every program is killed -9 and every file put back as its syncs left it, then all start again.
// The rows the body held are at the cloud once: posted again after the cut, the body goes under
// the serial it had, and no later body carries them under another.

#include <unistd.h>

#include "CloudWeldKills.h"
#include "PowerCut.h"

namespace Kelvane::test {
namespace {

// A long weld, then two short ones: the long one's 200th row sends a trace body mid-weld. The
// last weld watched is one begun once every program is back (a restarted module finds the
// machine some 7 s later), and the machine stops 2.5 s into it: a short one, even where the
// programs come back slowly.
constexpr int kLongSamples = 205;
constexpr int kShortSamples = 20;
constexpr double kLongWeldEveryS = 36;

const Moment kAfterTheBody{"just after its mid-weld trace body, every file put back as at its last sync", 20000ms};

class CloudLongWeldPowerCutTest : public CloudWeldKills {};

TEST_F(CloudLongWeldPowerCutTest, APowerCutJustAfterAMidWeldTraceBodyLeavesEachRowOnceAtTheCloud) {
    PowerCut power(system.root());
    system.addEnvironment(power.environment());
    system.addEnvironment({{"KELVANE_SYNC_STOP", "batchedMessages|TraceDataBody_v1"}});
    const std::string stopped = power.environment().at("KELVANE_SYNC_IMAGES") + "/stopped";
    startCloudSystem(kLongWeldEveryS, kLongSamples, {kLongSamples, kShortSamples, kShortSamples});
    for (const char* file : {"/Kelvane/repo.config", "/Kelvane/identity.config"}) {
        ASSERT_TRUE(keepOnMedium(system.file(file))) << file;
    }
    // The first long weld the module sees from its start.
    int weld = firstWeldAfter(moduleBackAt(0), 0ms);
    weld += (3 - weld % 3) % 3;
    const auto bodyBy = machineWeldBegins(weld) + std::chrono::milliseconds(kLongSamples * 100) + bound(10s);
    ASSERT_TRUE(waitUntil([&] { return ::access(stopped.c_str(), F_OK) == 0; },
                          std::chrono::duration_cast<std::chrono::milliseconds>(
                              bodyBy - std::chrono::system_clock::now())))
        << "KelvaneVIRN handed over no mid-weld trace body\n"
        << system.outputs();
    // The weld cut: the module may have joined an earlier long weld early enough for its body.
    weld = weldAt(std::chrono::system_clock::now());
    const size_t connections = system.bus().count("power_source_connection");
    // The cut takes the images with it, the mark of the one stop too: put back, it keeps the
    // programs started again from stopping.
    ASSERT_TRUE(system.restartEverything({"machine_simulator"}, bound(20s), [&] {
        power.cut();
        ASSERT_TRUE(writeFile(stopped, ""));
    })) << system.outputs();
    const std::vector<Kill> kills{{&kAfterTheBody, weld, moduleBackAt(connections)}};
    constexpr int kWelds = 1;
    finish(kills, kWelds);
    if (HasFailure()) {
        return;
    }
    std::map<int, std::vector<Fate>> fates;
    // Merged covers a weld with more rows than the machine made samples: rows sent twice.
    check("every program", kills, kWelds, &fates);
    EXPECT_LE(fates[weld].size(), 1u) << "the weld cut came under " << fates[weld].size() << " ids";
    for (const auto& [body, serials] : accepted(cloud.requestsTo("/json/direct")).serialsOfBody) {
        EXPECT_EQ(serials.size(), 1u) << "posted under " << serials.size() << " serials: " << body.substr(0, 200);
    }
}

}  // namespace
}  // namespace Kelvane::test
