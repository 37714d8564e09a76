// KelvaneModule as a program on the simulated machine network: the broker, the system monitor's
// answers (kelvane-bus reply), the data repository and the simulated machine (on 127.0.0.2, the
// module on 127.0.0.1) run as child processes; a recorder watches the bus. A weld the machine
// plays reaches the bus whole and comes back from the repository; a machine that vanishes in the
// middle of a weld ends it with the samples so far, and the next weld after its return is whole.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BusRecorder.h"
#include "ChildProcess.h"
#include "KelvaneLib/ModuleWeldDataReceiver.h"
#include "KelvaneLib/SystemPaths.h"
#include "RawBusClient.h"
#include "TempDir.h"

namespace {

using Kelvane::test::BusRecorder;
using Kelvane::test::builtProgram;
using Kelvane::test::ChildProcess;
using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::waitUntil;
using namespace std::chrono_literals;

uint16_t freeUdpPortOn127002() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl((127u << 24) | 2u);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

const cJSON* member(const BusRecorder::Json& payload, std::initializer_list<const char*> path) {
    const cJSON* item = payload.get();
    for (const char* key : path) {
        item = cJSON_GetObjectItemCaseSensitive(item, key);
    }
    return item;
}

double number(const BusRecorder::Json& payload, std::initializer_list<const char*> path) {
    const cJSON* item = member(payload, path);
    return cJSON_IsNumber(item) ? item->valuedouble : -12345.0;
}

std::string text(const BusRecorder::Json& payload, std::initializer_list<const char*> path) {
    const cJSON* item = member(payload, path);
    return cJSON_IsString(item) ? item->valuestring : "<missing>";
}

class ModuleWeldDelivery : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(Kelvane::makeDirectories(root.file("/Kelvane")), 0);
        ASSERT_EQ(Kelvane::makeDirectories(root.file("/var")), 0);
        port = freeUdpPortOn127002();
        start("broker", {"KelvaneServer/KelvaneServer", "-f", "-s", busPath});
        ASSERT_TRUE(waitUntil([&] { return Kelvane::test::RawBusClient(busPath).connected(); }, 5s));
        bus = std::make_unique<BusRecorder>(
            busPath, std::vector<std::string>{"process_ready", "power_source_connection", "device_identity",
                                              "weld_trigger_start", "weld_trace_data", "weld_trigger_end",
                                              "module_weld_trigger_start", "module_weld_trigger_end"});
        ASSERT_TRUE(bus->connected());
        reply("hal_info", R"({"serialNumber":"SN-77","machineType":"T","hardwareRevisionNumber":1,)"
                          R"("firmwareImageType":1,"revisionNumber":1})");
    }

    // The system monitor's answer: PC mode ("1") or cloud mode.
    void productMode(const char* value) {
        reply("qv_or_virn_config", std::string(R"({"Key":"Quorvantine","Value":")") + value + "\"}");
    }

    void TearDown() override {
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            children[*it]->signal(SIGTERM);
            children[*it]->waitForExit(5s);
        }
    }

    // A child in an output directory of its own.
    ChildProcess& start(const std::string& name, std::vector<std::string> args,
                        std::map<std::string, std::string> env = {}) {
        const std::string outputDir = root.file("/out-" + name);
        ::mkdir(outputDir.c_str(), 0755);
        auto child = std::make_unique<ChildProcess>(builtProgram(args[0]),
                                                    std::vector<std::string>(args.begin() + 1, args.end()),
                                                    outputDir, std::move(env));
        EXPECT_TRUE(child->start()) << name;
        if (children.count(name) == 0) {
            order.push_back(name);
        }
        children[name] = std::move(child);
        return *children[name];
    }
    void reply(const std::string& channel, const std::string& json) {
        ChildProcess& tool =
            start("reply-" + channel, {"tools/kelvane-bus", "-s", busPath, "reply", "req_" + channel, channel, json});
        ASSERT_TRUE(tool.waitForOutput("answering", 10s, true));
    }

    // The machine: a power source with a wire feeder (node 3) and a display (node 4), playing
    // the weld of the script every `every` seconds, the first one `start` seconds in.
    ChildProcess& startMachine(double startS, double everyS) {
        const std::string script = root.file("/weld.txt");
        // 360000 s of arc before: 100 hours on the machine's life counter.
        Kelvane::test::writeFile(script,
                                 "volts 24.0\namps 200\nwire-speed 300\nwire 0.035\nsamples 20\narc-seconds 360000\n"
                                 "start " + std::to_string(startS) + "\n");
        ChildProcess& machine = start("machine", {"tests/peers/MachineSimulator/machine_simulator", "--bind",
                                                  "127.0.0.2:" + std::to_string(port), "--nodes", "5", "--ui", "4:32",
                                                  "--weld", script, "--every", std::to_string(everyS)});
        EXPECT_TRUE(machine.waitForOutput("machine simulator on", 10s)) << machine.stderrText();
        return machine;
    }
    ChildProcess& startModule() {
        const std::string link =
            "bind=127.0.0.1:0;peer=127.0.0.2:" + std::to_string(port) + ";mac=02:00:00:00:00:0B";
        return start("module", {"KelvaneModule/KelvaneModule", "-f", "-s", busPath},
                     {{"KELVANE_MACHINE_LINK", link}, {"KELVANE_MODULE_WAITS", "watchdog_ms=1000"}});
    }
    ChildProcess& startRepository() {
        Kelvane::makeDirectories(root.file("/card"));
        Kelvane::test::writeFile(root.file("/Kelvane/repo.config"),
                                 R"({"database":")" + root.file("/card/repo.db") + R"(","database_len":"256K"})");
        return start("repository", {"KelvaneDataRepository/KelvaneDataRepository", "-f", "-s", busPath},
                     {{"KELVANE_REPOSITORY_WAITS", "sink_ms=300,confirm_ms=2000"}});
    }

    // The weld's trace numbers up to its end, which is returned.
    BusRecorder::Json weldUntilEnd(std::vector<int>& sequence, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto end = bus->next("weld_trigger_end", 50ms)) {
                while (auto sample = bus->next("weld_trace_data", 1ms)) {
                    sequence.push_back(static_cast<int>(number(sample, {"sequence"})));
                }
                return end;
            }
            while (auto sample = bus->next("weld_trace_data", 1ms)) {
                sequence.push_back(static_cast<int>(number(sample, {"sequence"})));
            }
        }
        return nullptr;
    }

    ScopedSystemRoot root;
    std::string busPath = root.file("/var/kelvane.unix");
    uint16_t port = 0;
    std::unique_ptr<BusRecorder> bus;
    std::map<std::string, std::unique_ptr<ChildProcess>> children;
    std::vector<std::string> order;
};

void expectWholeWeld(const BusRecorder::Json& start, const std::vector<int>& sequence, const BusRecorder::Json& end,
                     int tag) {
    ASSERT_NE(start, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(number(start, {"tag"}), tag);
    EXPECT_EQ(number(start, {"samplePeriodus"}), 100000);
    EXPECT_EQ(text(start, {"FeederSide"}), "A");
    EXPECT_EQ(number(start, {"wireSize"}), 2) << "0.035 in";
    ASSERT_GE(sequence.size(), 18u);
    EXPECT_LE(sequence.size(), 22u);
    for (size_t i = 0; i < sequence.size(); ++i) {
        EXPECT_EQ(sequence[i], static_cast<int>(i + 1));
    }
    EXPECT_EQ(number(end, {"tag"}), tag);
    EXPECT_GE(number(end, {"lifetimeArcHours"}), 100.0);
    EXPECT_EQ(text(end, {"metrics", "AverageVoltage", "Unit"}), "Volts");
    EXPECT_NEAR(number(end, {"metrics", "AverageVoltage", "Value"}), 24.0, 1e-6);
    EXPECT_EQ(text(end, {"metrics", "AverageAmperage", "Unit"}), "Amps");
    EXPECT_NEAR(number(end, {"metrics", "AverageAmperage", "Value"}), 200.0, 1e-6);
    EXPECT_EQ(text(end, {"metrics", "ArcDuration", "Unit"}), "Seconds");
    const double seconds = number(end, {"metrics", "ArcDuration", "Value"});
    EXPECT_NEAR(seconds, 2.0, 0.2);
    // 300 inches a minute of 0.035 in steel wire for the arc time.
    EXPECT_EQ(text(end, {"metrics", "TotalDeposition", "Unit"}), "Grams");
    EXPECT_NEAR(number(end, {"metrics", "TotalDeposition", "Value"}), 5 * (12.0 / 3650) / 12 * seconds * 453.5937,
                0.01);
}

TEST_F(ModuleWeldDelivery, AWeldReachesTheBusAndComesBackFromTheRepository) {
    productMode("0");
    startRepository();
    startMachine(6, 1000);
    ChildProcess& module = startModule();

    auto ready = bus->next("process_ready", 15s);
    for (int i = 0; ready && BusRecorder::number(ready, "index") != 2048 && i < 4; ++i) {
        ready = bus->next("process_ready", 15s);  // the repository's comes too
    }
    ASSERT_NE(ready, nullptr) << module.stdoutText();
    EXPECT_EQ(BusRecorder::number(ready, "index"), 2048);
    auto connected = bus->next("power_source_connection", 15s);
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(BusRecorder::flag(connected, "isConnected"), true);
    ASSERT_NE(bus->next("device_identity", 10s), nullptr);

    auto start = bus->next("weld_trigger_start", 20s);
    std::vector<int> sequence;
    auto end = weldUntilEnd(sequence, 10s);
    expectWholeWeld(start, sequence, end, 1);

    // The repository replays the three once a sink is there; the sink confirms every record, as
    // the cloud connector does, or the oldest would be offered again and again.
    Kelvane::test::RawBusClient sink(busPath);
    for (const char* channel : {"weld_trigger_start", "weld_trigger_end", "weld_trace_data", "device_settings",
                                "device_capabilities", "network_info", "error_log"}) {
        ASSERT_TRUE(sink.subscribe(std::string("delayed_") + channel));
    }
    reply("sink_status", R"({"sinkName":"test","connected":true})");
    std::vector<std::string> replayed;
    int replayedEndTag = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (replayedEndTag == 0 && std::chrono::steady_clock::now() < deadline) {
        auto packet = sink.receive(1s);
        if (!packet) {
            continue;
        }
        BusRecorder::Json message(cJSON_Parse(packet->c_str()), cJSON_Delete);
        const std::string header = text(message, {"header"});
        if (header.rfind("delayed_", 0) != 0) {
            continue;
        }
        BusRecorder::Json payload(cJSON_Duplicate(member(message, {"payload"}), true), cJSON_Delete);
        if (header.rfind("delayed_weld_", 0) == 0 && (replayed.empty() || replayed.back() != header)) {
            replayed.push_back(header);
        }
        if (header == "delayed_weld_trigger_end") {
            replayedEndTag = static_cast<int>(number(payload, {"tag"}));
        }
        ASSERT_TRUE(sink.publish("data_repo_confirm", R"({"id":")" + text(payload, {"_id"}) + R"(","channel":")" +
                                                          header + R"(","confirmed":true})"));
    }
    EXPECT_EQ(replayed, (std::vector<std::string>{"delayed_weld_trigger_start", "delayed_weld_trace_data",
                                                  "delayed_weld_trigger_end"}));
    EXPECT_EQ(replayedEndTag, 1);

    module.signal(SIGTERM);
    ASSERT_TRUE(module.waitForExit(10s));
    EXPECT_EQ(module.exitStatus(), 0);
    const std::string out = module.stdoutText();
    const std::string last = "KelvaneModule is down\n";
    ASSERT_GE(out.size(), last.size());
    EXPECT_EQ(out.substr(out.size() - last.size()), last);
}

TEST_F(ModuleWeldDelivery, AMachineLostMidWeldEndsItAndTheNextWeldAfterItsReturnIsWhole) {
    productMode("0");
    startMachine(4, 8);
    ChildProcess& module = startModule();
    auto connected = bus->next("power_source_connection", 15s);
    ASSERT_NE(connected, nullptr) << module.stdoutText();
    EXPECT_EQ(BusRecorder::flag(connected, "isConnected"), true);

    ASSERT_NE(bus->next("weld_trigger_start", 20s), nullptr);
    int samples = 0;
    while (samples < 5 && bus->next("weld_trace_data", 5s) != nullptr) {
        ++samples;
    }
    ASSERT_EQ(samples, 5);
    children["machine"]->signal(SIGKILL);
    ASSERT_TRUE(children["machine"]->waitForExit(5s));

    std::vector<int> sequence(samples);
    auto end = weldUntilEnd(sequence, 15s);
    ASSERT_NE(end, nullptr);
    const double seconds = number(end, {"metrics", "ArcDuration", "Value"});
    EXPECT_NEAR(seconds, 0.1 * static_cast<double>(sequence.size()), 1e-6);
    auto lost = bus->next("power_source_connection", 15s);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(BusRecorder::flag(lost, "isConnected"), false);
    EXPECT_EQ(bus->next("weld_trigger_end", 500ms), nullptr) << "one end only";

    startMachine(4, 1000);
    auto back = bus->next("power_source_connection", 20s);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(BusRecorder::flag(back, "isConnected"), true);
    auto start = bus->next("weld_trigger_start", 20s);
    std::vector<int> next;
    auto nextEnd = weldUntilEnd(next, 10s);
    expectWholeWeld(start, next, nextEnd, 2);
}

TEST_F(ModuleWeldDelivery, InPcModeTheWeldGoesToTheBridgesSocketAndTheDisplayShowsThePcState) {
    // The bridge's receiver listens before the module starts, as KelvaneQuorvantine does.
    Kelvane::ModuleWeldDataReceiver& receiver = Kelvane::ModuleWeldDataReceiver::GetSingleton();
    ASSERT_EQ(receiver.Start(root.file("/var/module_weld_data.unix")), 0);
    productMode("1");
    ChildProcess& machine = startMachine(6, 1000);
    ChildProcess& module = startModule();
    auto connected = bus->next("power_source_connection", 15s);
    ASSERT_NE(connected, nullptr) << module.stdoutText();

    // The start and end go on the bus too, for the bridge's pump.
    auto start = bus->next("module_weld_trigger_start", 20s);
    ASSERT_NE(start, nullptr) << module.stdoutText();
    auto end = bus->next("module_weld_trigger_end", 10s);
    ASSERT_NE(end, nullptr);
    EXPECT_NEAR(number(end, {"metrics", "AverageVoltage", "Value"}), 24.0, 1e-6);
    EXPECT_EQ(bus->next("weld_trigger_start", 10ms), nullptr) << "nothing on the cloud's channels";
    ASSERT_TRUE(waitUntil([&] { return receiver.AreWeldEndMetricsAvailable(); }, 5s));
    EXPECT_EQ(receiver.GetWeldCounter(), 1u);
    EXPECT_NEAR(receiver.GetAverageVolts(), 24.0, 1e-6);
    EXPECT_NEAR(receiver.GetCommandVolts(), 240.0, 1e-6) << "the preset in tenths of a volt";
    EXPECT_EQ(receiver.GetNumberOfPacketsDropped(), 0);
    EXPECT_TRUE(module.waitForOutput("API (at weld end) -- Number of welds so far: 1", 5s)) << module.stdoutText();

    // The display's text names the PC application and its line.
    Kelvane::test::RawBusClient peer(busPath);
    ASSERT_TRUE(peer.publish("uimenu_status", R"({"statusType":15,"statusInfo":"Line A"})"));
    EXPECT_TRUE(machine.waitForOutput("Kelvane Quorvantine is enabled.", 15s)) << machine.stdoutText();
    EXPECT_TRUE(machine.waitForOutput("Line A", 15s)) << machine.stdoutText();
}

}  // namespace
