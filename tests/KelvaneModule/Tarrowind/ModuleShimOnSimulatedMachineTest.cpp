// KelvaneModule's machine side whole: the shim over the real facade, against the simulated
// machine as a program playing a weld, with the bus broker in-process and a subscriber recording
// what the weld-data stream publishes. One case: the facade's runtime and its link setting belong
// to the process.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "DataAccessSystem/DasApi.h"
#include "KelvaneLib/EventClient.h"
#include "KelvaneLib/EventServer.h"
#include "KelvaneLib/SystemPaths.h"
#include "KelvaneModule/Tarrowind/CModuleShim.h"
#include "KelvaneModule/Tarrowind/TarrowindMachinePort.h"
#include "LoopbackPorts.h"
#include "MachineWeldSamples.h"
#include "RawBusClient.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = std::shared_ptr<cJSON>;

// Under an emulator every pass costs many times as much.
using Kelvane::test::stretched;

const cJSON* at(const Json& payload, std::initializer_list<const char*> path) {
    const cJSON* item = payload.get();
    for (const char* key : path) item = cJSON_GetObjectItemCaseSensitive(item, key);
    return item;
}

double number(const Json& payload, std::initializer_list<const char*> path) {
    const cJSON* item = at(payload, path);
    return cJSON_IsNumber(item) ? item->valuedouble : -12345.0;
}

// A payload's "timestamp" ("/Date(ms)/") in seconds; -1 without one.
double stampSeconds(const Json& payload) {
    const cJSON* time = at(payload, {"timestamp"});
    long long ms = 0;
    if (!cJSON_IsString(time) || std::sscanf(time->valuestring, "/Date(%lld)/", &ms) != 1) return -1;
    return static_cast<double>(ms) / 1000;
}

TEST(ModuleShimOnSimulatedMachine, AScriptedWeldReachesTheBusAndTheModulesTextReachesTheMachine) {
    Kelvane::test::ScopedSystemRoot root;
    Kelvane::makeDirectories(root.file("/Kelvane"));
    Kelvane::test::TempDir dir;
    const std::string busPath = dir.file("bus.unix");
    Kelvane::EventServer server;
    ASSERT_EQ(server.Start(busPath), 0);

    // Everything the weld-data stream and the shim publish, in the order the broker forwards it.
    Kelvane::test::RawBusClient subscriber(busPath);
    ASSERT_TRUE(subscriber.connected());
    for (const char* channel :
         {"weld_trigger_start", "weld_trace_data", "weld_trigger_end", "process_ready"}) {
        ASSERT_TRUE(subscriber.subscribe(channel));
    }
    std::vector<std::pair<std::string, Json>> heard;
    auto listen = [&] {
        while (auto text = subscriber.receive(0ms)) {
            Json message(cJSON_Parse(text->c_str()), cJSON_Delete);
            const cJSON* header = cJSON_GetObjectItemCaseSensitive(message.get(), "header");
            cJSON* payload = cJSON_GetObjectItemCaseSensitive(message.get(), "payload");
            if (!cJSON_IsString(header) || payload == nullptr || header->valuestring[0] == '.') continue;
            heard.emplace_back(header->valuestring, Json(cJSON_Duplicate(payload, true), cJSON_Delete));
        }
    };

    // A 2 s weld repeated every 3 s, the first one after the machine's data has usually been
    // read (about 3 s): a weld the module joined in the middle is followed by a whole one.
    const std::string weldFile = dir.file("weld.txt");
    std::ofstream(weldFile) << "volts 24.0\namps 200\nsamples 20\nstart 4.5\n";
    const uint16_t port = Kelvane::test::freeUdpPortOn127002();
    const std::string link =
        "bind=127.0.0.1:0;peer=127.0.0.2:" + std::to_string(port) + ";mac=02:00:00:00:00:0C";
    ::setenv("KELVANE_MACHINE_LINK", link.c_str(), 1);
    Kelvane::test::ChildProcess simulator(
        Kelvane::test::builtProgram("tests/peers/MachineSimulator/machine_simulator"),
        {"--bind", "127.0.0.2:" + std::to_string(port), "--weld", weldFile, "--every", "3", "--nodes", "5",
         "--ui", "4:32"},
        dir.path());
    ASSERT_TRUE(simulator.start());
    ASSERT_TRUE(simulator.waitForOutput("machine simulator on", 10s));

    Kelvane::EventClient client("KelvaneModule");
    ASSERT_EQ(client.Connect(busPath), 0);
    KelvaneApi::EventClientPublisher publisher(client);
    KelvaneApi::CModuleShim shim(std::make_unique<KelvaneApi::TarrowindMachinePort>());
    ASSERT_TRUE(shim.Initialize(false, &publisher, false, busPath));

    // KelvaneModule's main-loop pass.
    bool wasConnected = false;
    auto pass = [&] {
        shim.UpdateApi();
        const bool connected = shim.IsPowerSourceConnected();
        if (connected && !wasConnected) shim.InitPowerSourceConnection();
        wasConnected = connected;
        shim.Update(false);
        shim.UpdateLastItemChangeCounters();
        listen();
    };
    auto runUntil = [&](std::chrono::milliseconds timeout, const std::function<bool()>& until) {
        const auto deadline = Clock::now() + stretched(timeout);
        while (Clock::now() < deadline) {
            pass();
            if (until()) return true;
        }
        return false;
    };
    // Until `until` holds, while the module goes on reading the machine: its reads take longer on
    // a loaded machine, so the bound is on a stall (no answer from the power source for
    // `stall`), not on the whole wait, which a minute caps.
    auto runWhileReading = [&](std::chrono::milliseconds stall, const std::function<bool()>& until) {
        const auto cap = Clock::now() + stretched(60s);
        auto deadline = Clock::now() + stretched(stall);
        uint32_t answers = 0;
        while (Clock::now() < deadline && Clock::now() < cap) {
            pass();
            if (until()) return true;
            const DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(0x0100);
            if (record != nullptr && record->ResponseCount != answers) {
                answers = record->ResponseCount;
                deadline = Clock::now() + stretched(stall);
            }
        }
        return false;
    };
    auto indexOf = [&](const std::string& channel, size_t from) {
        for (size_t i = from; i < heard.size(); ++i) {
            if (heard[i].first == channel) return i;
        }
        return heard.size();
    };

    ASSERT_TRUE(runUntil(8s, [&] { return shim.IsPowerSourceConnected(); }));
    EXPECT_TRUE(shim.SetUILines(u"Cloud: connected"));

    // The machine's data is complete at process_ready, announced only between welds: the next
    // start opens a whole weld. About 3 s of reads on a quiet machine, twice that and more when
    // the cores are shared.
    ASSERT_TRUE(runWhileReading(3s, [&] { return indexOf("process_ready", 0) < heard.size(); }));
    const size_t ready = indexOf("process_ready", 0);
    size_t start = heard.size();
    size_t end = heard.size();
    ASSERT_TRUE(runUntil(10s, [&] {
        start = indexOf("weld_trigger_start", ready);
        end = indexOf("weld_trigger_end", start);
        return end < heard.size();
    })) << "no whole weld after the machine data was complete";

    const Json& begun = heard[start].second;
    EXPECT_EQ(number(begun, {"samplePeriodus"}), 100000);
    EXPECT_EQ(number(begun, {"settings", "CommandAmperage", "Value"}), 200.0);
    std::vector<double> volts;
    std::vector<double> amps;
    for (size_t i = start + 1; i < end; ++i) {
        ASSERT_EQ(heard[i].first, "weld_trace_data") << "message " << i;
        volts.push_back(number(heard[i].second, {"data", "volts"}));
        amps.push_back(number(heard[i].second, {"data", "amps"}));
    }
    // Every sample the machine gave that weld, the last it ended. On a loaded machine the shim
    // reads the machine less often than every 100 ms, and is given fewer; the floor only says it
    // kept reading.
    ASSERT_TRUE(simulator.waitForOutput(" samples sent", stretched(2s))) << simulator.stdoutText();
    const std::vector<int> sent = Kelvane::test::machineWeldSamples(simulator.stdoutText());
    ASSERT_FALSE(sent.empty()) << simulator.stdoutText();
    EXPECT_TRUE(Kelvane::test::isEverySampleOf(static_cast<int>(volts.size()), sent.back()));
    EXPECT_GE(volts.size(), Kelvane::test::emulated() ? 5u : 10u);
    EXPECT_LE(volts.size(), 22u);
    for (size_t i = 0; i < volts.size(); ++i) {
        EXPECT_NEAR(volts[i], 24.0, 0.05) << "trace " << i;
        EXPECT_NEAR(amps[i], 200.0, 0.5) << "trace " << i;
    }
    const Json& ended = heard[end].second;
    EXPECT_EQ(number(ended, {"tag"}), number(begun, {"tag"}));
    EXPECT_NEAR(number(ended, {"metrics", "AverageVoltage", "Value"}), 24.0, 0.05);
    EXPECT_NEAR(number(ended, {"metrics", "AverageAmperage", "Value"}), 200.0, 0.5);
    // The record's arc runs to the machine's stop; when the module's reads came too far apart
    // near the end to be sure the stop was this weld's (a starved module), to its last read of
    // the arc, which the last row's stamp shows.
    const double lastReadS = stampSeconds(heard[end - 1].second) - stampSeconds(begun);
    const double arcS = number(ended, {"metrics", "ArcDuration", "Value"});
    EXPECT_LE(arcS, 2.2);
    EXPECT_GE(arcS, std::min(2.0, lastReadS) - 0.2) << "the last read of the arc " << lastReadS << " s into it";

    // The machine's display has read the module's information text back by now (every 500 ms).
    EXPECT_TRUE(runUntil(3s, [&] {
        return simulator.stdoutText().find("module text 50199 = \"Cloud: connected\"") != std::string::npos;
    })) << simulator.stdoutText();
}

}  // namespace
