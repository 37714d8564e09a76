// KelvaneModule's main loop over the real machine library, against the simulated machine on the
// fake clock and a link that loses a fifth of its datagrams each way: the program object, the
// module object and the facade as the program builds them, the node stack on the in-memory network,
// the broker in-process. The bridge asks for the weld library once, when the machine's identity
// first comes, which on such a link is long before the machine's 300 programs are read.

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "KelvaneLib/EventClient.h"
#include "KelvaneLib/EventServer.h"
#include "KelvaneLib/EventTypes.h"
#include "KelvaneLib/SystemPaths.h"
#include "KelvaneModule/CKelvaneModule.h"
#include "KelvaneModule/ModuleProgram.h"
#include "KelvaneModule/Tarrowind/TarrowindMachinePort.h"
#include "NodeTestRig.h"
#include "PowerSourceScript.h"
#include "RawBusClient.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
using Kelvane::test::FakeNodeClock;
using Kelvane::test::NodeRig;
using Json = std::shared_ptr<cJSON>;

constexpr const char* kLibraryFile = "/Kelvane/TarrowindWeldLib.json";
constexpr int kPrograms = 300;
// Seeds whose programs are read more than the wait after the request, so that the library is
// answered empty first (about one start in three at this loss). Each costs some 110 s of fake time.
constexpr unsigned kSeeds[] = {12, 5, 10};

// The module's clocks on the node's fake clock.
class NodeModuleClock : public KelvaneApi::ModuleClock {
  public:
    explicit NodeModuleClock(FakeNodeClock& node) : mNode(node) {}
    std::chrono::steady_clock::time_point SteadyNow() const override {
        return std::chrono::steady_clock::time_point(std::chrono::hours(1000) +
                                                     std::chrono::microseconds(mNode.elapsed1us()));
    }
    Kelvane::DateTime WallNow() const override {
        const int64_t us = mNode.systemTime1us();
        return Kelvane::DateTime(Kelvane::Timespec64(us / 1000000, static_cast<int32_t>(us % 1000000) * 1000),
                                 false);
    }
    void SleepFor(std::chrono::nanoseconds duration) override {
        mNode.advance1us(
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(duration).count()));
    }

  private:
    FakeNodeClock& mNode;
};

class ModuleWeldLibraryOnLossyLink : public ::testing::TestWithParam<unsigned> {
  protected:
    void SetUp() override {
        Kelvane::makeDirectories(root.file("/Kelvane"));
        script->status.validProgramSlots = kPrograms;
        script->status.standardProgramSlots = kPrograms;
        Kelvane::test::usePowerSourceScript(rig.machine().powerSource(), script);
        ASSERT_EQ(server.Start(busPath), 0);
        ASSERT_EQ(client.Connect(busPath), 0);
        bridge = std::make_unique<Kelvane::test::RawBusClient>(busPath);
        ASSERT_TRUE(bridge->connected());
        for (const char* channel : {"device_identity", "weld_process_library_report"}) {
            ASSERT_TRUE(bridge->subscribe(channel));
        }
        // The hardware information, as KelvaneHAL gives it.
        ASSERT_EQ(halPeer.Connect(busPath), 0);
        ASSERT_EQ(halPeer.Subscribe(
                      "req_hal_info",
                      [this](void*, Kelvane::KelvaneDataTypeBase*, int, void*) {
                          Kelvane::HALInfo info;
                          halPeer.Publish("hal_info", info);
                      },
                      Kelvane::RequestType()),
                  0);
        program.ActivateSubscriptions();
        program.SetProductMode(false);
    }

    void TearDown() override {
        halPeer.Disconnect();
        client.Disconnect();
        server.Stop();
    }

    // One main-loop pass; the machine library's pauses move the clock, and a pass that took none
    // still takes time. Then the machine hears the node and answers.
    void pass() {
        const uint64_t before = rig.clock.elapsed1us();
        program.Pass();
        if (rig.clock.elapsed1us() == before) rig.clock.advance1us(100);
        rig.exchange();
    }

    // The messages the bridge heard since the last call: channel and payload.
    std::vector<std::pair<std::string, Json>> heard() {
        std::vector<std::pair<std::string, Json>> out;
        while (auto text = bridge->receive(0ms)) {
            Json message(cJSON_Parse(text->c_str()), cJSON_Delete);
            const cJSON* header = cJSON_GetObjectItemCaseSensitive(message.get(), "header");
            cJSON* payload = cJSON_GetObjectItemCaseSensitive(message.get(), "payload");
            if (!cJSON_IsString(header) || payload == nullptr || header->valuestring[0] == '.') continue;
            out.emplace_back(header->valuestring, Json(cJSON_Duplicate(payload, true), cJSON_Delete));
        }
        return out;
    }

    // The entries of the library file; -1 without one.
    int entriesInFile() const {
        Json library(cJSON_Parse(Kelvane::test::readFile(root.file(kLibraryFile)).c_str()), cJSON_Delete);
        const cJSON* array = cJSON_GetObjectItemCaseSensitive(library.get(), "weldLibrary");
        return cJSON_IsArray(array) ? cJSON_GetArraySize(array) : -1;
    }

    Kelvane::test::ScopedSystemRoot root;
    Kelvane::test::TempDir dir;
    std::string busPath = dir.file("bus.unix");
    Kelvane::EventServer server;
    Kelvane::EventClient client{"KelvaneModule"};
    Kelvane::EventClient halPeer{"HAL"};
    std::unique_ptr<Kelvane::test::RawBusClient> bridge;
    std::shared_ptr<Kelvane::test::PowerSourceScript> script =
        std::make_shared<Kelvane::test::PowerSourceScript>();
    // The node's seams first: the facade installs its runtime over them, and goes before them.
    NodeRig rig{true, Kelvane::test::MachineSimulator::poweredMachine()};
    NodeModuleClock clock{rig.clock};
    KelvaneApi::CKelvaneModule module{std::make_unique<KelvaneApi::TarrowindMachinePort>(), clock};
    KelvaneApi::ModuleProgram program{client, module, KelvaneApi::ModuleWaits{}, clock};
};

TEST_P(ModuleWeldLibraryOnLossyLink, TheLibraryAskedForOnceEarlyEndsWithEveryProgram) {
    // Some 110,000 passes of the whole machine library per seed: many times the time under the
    // emulator, where the first seed stands for the others.
    if (Kelvane::test::emulated() && GetParam() != kSeeds[0]) {
        GTEST_SKIP() << "one seed only where every pass costs many times as much";
    }
    std::mt19937 random(GetParam());
    rig.drop = [&random](bool, const std::vector<uint8_t>&) { return random() % 100 < 20; };
    program.InitializeMachine(busPath);
    const uint64_t start1us = rig.clock.elapsed1us();
    auto seconds = [&] { return (rig.clock.elapsed1us() - start1us) / 1e6; };

    double askedS = -1, firstAnswerS = -1, wholeS = -1;
    int firstAnswerEntries = -1, reports = 0;
    // Past the identity (40 to 180 s at this loss), the wait for the programs (60 s) and their read.
    constexpr double kCapS = 200;
    while (wholeS < 0 && seconds() < kCapS) {
        pass();
        for (const auto& [channel, payload] : heard()) {
            if (channel == "device_identity" && askedS < 0) {
                // As the bridge does, once per identity: the first.
                Kelvane::WeldProcessLibraryRequest request;
                request.set_JsonFilePath(kLibraryFile);
                request.set_LibraryJsonKey("weldLibrary");
                std::string json;
                ASSERT_TRUE(request.ToJson(json));
                ASSERT_TRUE(bridge->publish("weld_process_library_request", json));
                askedS = seconds();
            } else if (channel == "weld_process_library_report") {
                ++reports;
                EXPECT_TRUE(
                    cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(payload.get(), "IsJsonReportReady")));
                const int entries = entriesInFile();
                if (firstAnswerS < 0) {
                    firstAnswerS = seconds();
                    firstAnswerEntries = entries;
                }
                if (entries == kPrograms) wholeS = seconds();
            }
        }
    }
    std::printf(
        "seed %u: asked %.2f s after start; first answer %.2f s (%d entries); the whole library %.2f s; "
        "%d reports\n",
        GetParam(), askedS, firstAnswerS, firstAnswerEntries, wholeS, reports);
    ASSERT_GE(askedS, 0) << "no identity";
    ASSERT_GE(firstAnswerS, 0) << "never answered";
    EXPECT_GE(wholeS, 0) << "the library never held the machine's programs";
    EXPECT_EQ(entriesInFile(), kPrograms);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ModuleWeldLibraryOnLossyLink, ::testing::ValuesIn(kSeeds));

}  // namespace
