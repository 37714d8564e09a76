// KelvaneModule on the machine network as it runs in the welding machine: no test setting of its
// link, so it finds the link-local interface by itself, binds port 42356 on it and broadcasts
// until the machine's router answers. The module and the simulated machine each run in a network
// namespace the test makes, joined by a veth pair with 169.254/16 addresses, so they see only each
// other and the host's network is left alone; the bus between the programs is a Unix socket, which
// crosses namespaces. Needs root (CAP_SYS_ADMIN) and the `ip` tool; skipped, with the reason,
// where either is missing.

#include <cjson/cJSON.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "ModuleSystem.h"
#include "NetworkNamespace.h"

namespace Kelvane::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kModuleInterface = "mnet0";
constexpr const char* kModuleAddress = "169.254.10.20";
constexpr const char* kMachineInterface = "mnet1";
constexpr const char* kMachineAddress = "169.254.0.1";

// One weld as the bus carried it: its start, the samples in between and its end.
struct WeldOnBus {
    const cJSON* start = nullptr;
    std::vector<const cJSON*> samples;
    const cJSON* end = nullptr;
};

// The first weld that started at or after entry `from` and has ended, in bus order.
std::optional<WeldOnBus> firstWholeWeld(const std::vector<BusLog::Entry>& entries, size_t from) {
    WeldOnBus weld;
    for (size_t i = from; i < entries.size(); ++i) {
        const BusLog::Entry& e = entries[i];
        if (e.channel == "weld_trigger_start") {
            weld = WeldOnBus{e.payload.get(), {}, nullptr};
        } else if (e.channel == "weld_trace_data" && weld.start != nullptr) {
            weld.samples.push_back(e.payload.get());
        } else if (e.channel == "weld_trigger_end" && weld.start != nullptr) {
            weld.end = e.payload.get();
            return weld;
        }
    }
    return std::nullopt;
}

class MachineNetworkNamespaceTest : public ModuleSystem {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the machine network's production path needs root (network namespaces, a veth pair)";
        }
        std::string why;
        moduleSide = NetworkNamespace::make(&why);
        machineSide = moduleSide ? NetworkNamespace::make(&why) : nullptr;
        if (!machineSide) {
            GTEST_SKIP() << "no network namespace can be made here (" << why << ")";
        }
        if (!linkVethPair({moduleSide.get(), kModuleInterface, std::string(kModuleAddress) + "/16"},
                          {machineSide.get(), kMachineInterface, std::string(kMachineAddress) + "/16"}, &why)) {
            GTEST_SKIP() << "no veth pair between two network namespaces can be made here (" << why << ")";
        }
    }

    // Starts the service on a thread inside the namespace, so the program is started in it.
    void startInside(NetworkNamespace& space, const ServiceLaunch& service, std::chrono::milliseconds readyWithin) {
        bool started = false;
        std::string why;
        ASSERT_TRUE(space.inside([&] { started = system.start(service, readyWithin); }, &why)) << why;
        ASSERT_TRUE(started) << system.outputs();
    }

    std::unique_ptr<NetworkNamespace> moduleSide;
    std::unique_ptr<NetworkNamespace> machineSide;
};

TEST_F(MachineNetworkNamespaceTest, TheModuleJoinsTheMachineOnItsLinkLocalInterfaceAndAWeldArrives) {
    startBus(false, {"power_source_connection", "weld_trigger_start", "weld_trace_data", "weld_trigger_end"});

    // The machine answers on the network's port from any of its addresses, so that it hears the
    // module's broadcasts: a socket bound to one unicast address would not.
    const std::string script = system.file("/weld.txt");
    ASSERT_TRUE(writeFile(script, machineWeldScript(8)));
    ServiceLaunch machine{"machine_simulator",
                          "tests/peers/MachineSimulator/machine_simulator",
                          {"--bind", "0.0.0.0:42356", "--nodes", "5", "--ui", "4:32", "--weld", script, "--every", "5"}};
    startInside(*machineSide, machine, 0ms);
    ASSERT_TRUE(system.program("machine_simulator").waitForOutput("machine simulator on 0.0.0.0:42356", bound(10s)))
        << system.outputs();

    // The production setting: nothing tells the module where the machine is.
    ServiceLaunch module{"KelvaneModule", "KelvaneModule/KelvaneModule", {"-f", "-s", socket()}};
    module.env = {{"KELVANE_MODULE_WAITS", "watchdog_ms=1000"}};
    module.processBit = kModuleBit;
    module.downLine = "KelvaneModule is down\n";
    startInside(*moduleSide, module, bound(20s));

    // It took the link-local interface, with the subnet's broadcast address.
    EXPECT_TRUE(system.program("KelvaneModule")
                    .waitForOutput(std::string("ENet Interface \"") + kModuleInterface + "\": IP=" + kModuleAddress +
                                       " BC=169.254.255.255 ",
                                   bound(10s)))
        << system.outputs();
    // The node joined: the module holds the power source, and the machine heard it from port
    // 42356 of its address, first by its broadcasts, as it knew no address of the machine's.
    ASSERT_TRUE(system.bus().waitFor(
        "power_source_connection", [](const cJSON* p) { return cJSON_IsTrue(cJSON_GetObjectItem(p, "isConnected")); },
        bound(30s)))
        << system.outputs();
    EXPECT_TRUE(system.program("machine_simulator")
                    .waitForOutput(std::string(" rx ") + kModuleAddress + ":42356 ", bound(1s)));
    // Welds the machine played while the module was still starting may have been joined in the
    // middle; the first that starts once the module is ready and connected is taken.
    size_t ready = 0;
    const auto all = system.bus().all();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].channel == "power_source_connection" ||
            (all[i].channel == "process_ready" && jsonInteger(all[i].payload.get(), "index") == kModuleBit)) {
            ready = i + 1;
        }
    }
    // A weld the machine played after the join reaches the bus as start, samples and end.
    ASSERT_TRUE(waitUntil([&] { return firstWholeWeld(system.bus().all(), ready).has_value(); }, bound(40s)))
        << system.outputs();
    const auto entries = system.bus().all();
    const WeldOnBus weld = *firstWholeWeld(entries, ready);
    EXPECT_EQ(jsonInteger(weld.end, "tag"), jsonInteger(weld.start, "tag"));
    // The machine plays two seconds of arc, a sample for each of the module's status reads. How
    // many of those reads fall into the arc depends on the load (and under the emulator one pass
    // of the module outlasts a sample); the loopback tests count them, this one asks for the
    // weld's road: samples numbered without a gap, each with the machine's values.
    EXPECT_GE(weld.samples.size(), emulated() ? 1u : 15u);
    for (size_t i = 0; i < weld.samples.size(); ++i) {
        SCOPED_TRACE("sample " + std::to_string(i + 1));
        const cJSON* data = cJSON_GetObjectItemCaseSensitive(weld.samples[i], "data");
        EXPECT_EQ(jsonInteger(weld.samples[i], "sequence"), static_cast<long long>(i + 1));
        const cJSON* amps = cJSON_GetObjectItemCaseSensitive(data, "amps");
        ASSERT_TRUE(cJSON_IsNumber(amps));
        EXPECT_DOUBLE_EQ(amps->valuedouble, 200.0);
    }
    EXPECT_NEAR(jsonNumber(weld.end, {"metrics", "ArcDuration", "Value"}), 2.0, 0.2);
    EXPECT_NEAR(jsonNumber(weld.end, {"metrics", "AverageAmperage", "Value"}), 200.0, 1e-6);
    EXPECT_NEAR(jsonNumber(weld.end, {"metrics", "AverageVoltage", "Value"}), 24.0, 1e-6);

    // The module leaves the link as it leaves any other: SIGTERM, its last line, exit 0.
    for (const StopResult& stopped : system.stopAll()) {
        if (stopped.name == "KelvaneModule") {
            EXPECT_TRUE(stopped.exited);
            EXPECT_EQ(stopped.status, 0) << system.outputs();
            EXPECT_NE(stopped.output.find(stopped.downLine), std::string::npos) << stopped.output;
        }
    }
}

}  // namespace
}  // namespace Kelvane::test
