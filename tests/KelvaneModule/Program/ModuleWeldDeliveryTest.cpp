// KelvaneModule as a program on the simulated machine network: the broker, the system monitor's
// answers (kelvane-bus reply), the data repository and the simulated machine (on 127.0.0.2, the
// module on 127.0.0.1) run as child processes; a recorder watches the bus. A weld the machine
// plays reaches the bus whole and comes back from the repository; a machine that vanishes in the
// middle of a weld ends it with the samples so far, and the next weld after its return is whole.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "KelvaneLib/ModuleWeldDataReceiver.h"
#include "MachineWeldSamples.h"
#include "ModuleOnSimulatorRig.h"

namespace {

using Kelvane::test::BusRecorder;
using Kelvane::test::ChildProcess;
using Kelvane::test::emulated;
using Kelvane::test::number;
using Kelvane::test::text;
using Kelvane::test::member;
using Kelvane::test::waitUntil;
using namespace std::chrono_literals;

class ModuleWeldDelivery : public Kelvane::test::ModuleOnSimulator {
  protected:
    std::vector<std::string> recordedChannels() const override {
        return {"process_ready",      "power_source_connection", "device_identity",
                "weld_trigger_start", "weld_trace_data",         "weld_trigger_end",
                "module_weld_trigger_start", "module_weld_trigger_end", "weld_process_library_report"};
    }

    // A dual feeder (feature flags 3, the first advanced slot active once a weld played) with
    // 360000 s of arc before: 100 hours on the machine's life counter.
    // `samplesCycle`: the welds' lengths in turn ("3,20": a short weld, then whole ones).
    ChildProcess& startMachine(double startS, double everyS, const std::string& samplesCycle = "") {
        return ModuleOnSimulator::startMachine(
            "volts 24.0\namps 200\nwire-speed 300\nwire 0.035\nsamples 20\narc-seconds 360000\n"
            "feature-flags 3\nvirtual-slot 64513\nstart " +
                std::to_string(startS) + "\n" + (samplesCycle.empty() ? "" : "samples-cycle " + samplesCycle + "\n"),
            everyS);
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
};

// The samples the machine gave for its weld `number` (from 1): the reads of its time table it
// answered with the arc on. -1 when it has not told within the time.
int samplesSent(const ChildProcess& machine, int number, std::chrono::milliseconds timeout) {
    if (!machine.waitForOutput("weld " + std::to_string(number) + ": ", timeout)) {
        return -1;
    }
    return Kelvane::test::machineWeldSamples(machine.stdoutText()).at(static_cast<size_t>(number - 1));
}

void expectWholeWeld(const BusRecorder::Json& start, const std::vector<int>& sequence, const BusRecorder::Json& end,
                     int tag, int sent) {
    ASSERT_NE(start, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(number(start, {"tag"}), tag);
    EXPECT_EQ(number(start, {"samplePeriodus"}), 100000);
    EXPECT_EQ(text(start, {"FeederSide"}), "A");
    EXPECT_EQ(number(start, {"wireSize"}), 2) << "0.035 in";
    // Every sample the machine gave, and each once. A module that keeps pace reads about 20.
    EXPECT_TRUE(Kelvane::test::isEverySampleOf(static_cast<int>(sequence.size()), sent));
    EXPECT_GE(sequence.size(), 10u);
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
    // The module reads the machine's status every 100 ms; under the emulator one pass takes longer
    // than that, so a weld's samples cannot all be seen there. The sample checks run natively.
    if (emulated()) GTEST_SKIP() << "weld sampling is timed for the target";
    productMode("0");
    startRepository();
    // The weld starts once the module has read the machine's description, even on a loaded
    // machine: a weld already running then is streamed only from there on.
    ChildProcess& machine = startMachine(8, 1000);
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
    expectWholeWeld(start, sequence, end, 1, samplesSent(machine, 1, 5s));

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
    // The module reads the machine's status every 100 ms; under the emulator one pass takes longer
    // than that, so a weld's samples cannot all be seen there. The sample checks run natively.
    if (emulated()) GTEST_SKIP() << "weld sampling is timed for the target";
    productMode("0");
    // The machine's first weld is short (three samples), as a weld is that the module joined late
    // (a loaded machine): the loop below goes round once more, and the tags move on with it.
    // (Stopping the module instead does not shorten what it sees: it reads the statuses queued
    // meanwhile when it goes on.)
    startMachine(8, 8, "3,20");
    ChildProcess& module = startModule();
    auto connected = bus->next("power_source_connection", 15s);
    ASSERT_NE(connected, nullptr) << module.stdoutText();
    EXPECT_EQ(BusRecorder::flag(connected, "isConnected"), true);

    // A weld already running while the module still read the machine's description (a loaded
    // machine) streams only from there on and may end before five samples: the machine is lost in
    // the middle of the first weld that got them.
    int samples = 0;
    int lostTag = 0;
    bool sawAShortWeld = false;
    for (int weld = 0; weld < 3 && samples < 5; ++weld) {
        auto start = bus->next("weld_trigger_start", 20s);
        ASSERT_NE(start, nullptr) << "weld " << weld;
        lostTag = static_cast<int>(number(start, {"tag"}));
        samples = 0;
        while (samples < 5 && bus->next("weld_trace_data", 5s) != nullptr) {
            ++samples;
        }
        if (samples < 5) {
            ASSERT_NE(bus->next("weld_trigger_end", 1s), nullptr) << "a short weld ended";
            sawAShortWeld = true;
        }
    }
    ASSERT_EQ(samples, 5);
    std::printf("[ figures  ] the weld lost with the machine is tag %d%s\n", lostTag,
                sawAShortWeld ? ", after a short one" : "");
    if (sawAShortWeld) {
        EXPECT_GE(lostTag, 2);
    }
    children["machine"]->signal(SIGKILL);
    ASSERT_TRUE(children["machine"]->waitForExit(5s));

    std::vector<int> sequence(samples);
    auto end = weldUntilEnd(sequence, 15s);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(number(end, {"tag"}), lostTag);
    const double seconds = number(end, {"metrics", "ArcDuration", "Value"});
    EXPECT_NEAR(seconds, 0.1 * static_cast<double>(sequence.size()), 1e-6);
    auto lost = bus->next("power_source_connection", 15s);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(BusRecorder::flag(lost, "isConnected"), false);
    EXPECT_EQ(bus->next("weld_trigger_end", 500ms), nullptr) << "one end only";

    // The returned machine counts its uptime afresh and welds later in it than the lost weld
    // began in the old: a start kept from before the loss would stretch this weld.
    ChildProcess& machine = startMachine(8, 1000);
    auto back = bus->next("power_source_connection", 20s);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(BusRecorder::flag(back, "isConnected"), true);
    auto start = bus->next("weld_trigger_start", 20s);
    std::vector<int> next;
    auto nextEnd = weldUntilEnd(next, 10s);
    ASSERT_NE(nextEnd, nullptr) << next.size() << " samples, no end\n" << module.stdoutText();
    expectWholeWeld(start, next, nextEnd, lostTag + 1, samplesSent(machine, 1, 5s));
}

TEST_F(ModuleWeldDelivery, InPcModeTheWeldGoesToTheBridgesSocketAndTheDisplayShowsThePcState) {
    // The module reads the machine's status every 100 ms; under the emulator one pass takes longer
    // than that, so a weld's samples cannot all be seen there. The sample checks run natively.
    if (emulated()) GTEST_SKIP() << "weld sampling is timed for the target";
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
    // A loaded run can miss a status or two, which the module counts: the receiver hands on its count.
    EXPECT_EQ(receiver.GetNumberOfPacketsDropped(), static_cast<int>(number(end, {"numberOfPacketsDropped"})));
    EXPECT_TRUE(module.waitForOutput("API (at weld end) -- Number of welds so far: 1", 5s)) << module.stdoutText();

    // The display's text names the PC application and its line.
    Kelvane::test::RawBusClient peer(busPath);
    ASSERT_TRUE(peer.publish("uimenu_status", R"({"statusType":15,"statusInfo":"Line A"})"));
    EXPECT_TRUE(machine.waitForOutput("Kelvane Quorvantine is enabled.", 15s)) << machine.stdoutText();
    EXPECT_TRUE(machine.waitForOutput("Line A", 15s)) << machine.stdoutText();
}

TEST_F(ModuleWeldDelivery, TheWeldLibraryOfTheMachineIsWrittenOnRequest) {
    productMode("0");
    startMachine(1000, 1000);
    ChildProcess& module = startModule();
    ASSERT_NE(bus->next("device_identity", 20s), nullptr) << module.stdoutText();

    Kelvane::test::RawBusClient peer(busPath);
    // The device path, as the bridge sends it: the module writes it under its root.
    const std::string library = root.file("/Kelvane/TarrowindWeldLib.json");
    ASSERT_TRUE(peer.publish("weld_process_library_request",
                             R"({"JsonFilePath":"/Kelvane/TarrowindWeldLib.json","LibraryJsonKey":"weldLibrary"})"));
    auto report = bus->next("weld_process_library_report", 20s);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(BusRecorder::flag(report, "IsJsonReportReady"), true);
    // One entry for each of the machine's ten program slots.
    BusRecorder::Json written(cJSON_Parse(Kelvane::test::readFile(library).c_str()), cJSON_Delete);
    const cJSON* programs = member(written, {"weldLibrary"});
    ASSERT_TRUE(cJSON_IsArray(programs)) << Kelvane::test::readFile(library);
    EXPECT_EQ(cJSON_GetArraySize(programs), 10);
}

}  // namespace
