/*
 * Builds a running system for a test one step at a time. A service's start method fills a
 * ServiceLaunch with arguments, environment, process bit and last line, then asserts that the
 * harness started it within a bound. Later steps read what earlier ones left in the fixture, such
 * as ports, the parsed weld, the machine's clock origin and the relay. The bus therefore comes
 * first, the bridge before the machine when SPI samples are wanted, then the relay, and the module
 * last. The other helpers turn weld numbers into wall-clock times and disturb the link at those
 * moments.
 */
#include "ModuleSystem.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "LoopbackPorts.h"
#include "MachineLinkFaults.h"
#include "MachineWeldSamples.h"

namespace Kelvane::test {

using namespace std::chrono_literals;

std::chrono::milliseconds bound(std::chrono::milliseconds native) {
    // The programs run under the thread sanitizer as well.
    constexpr int kSanitizerFactor = kThreadSanitized ? 3 : 1;
    // Under the emulator stretched() alone sets the length; the factor counts only in a native
    // run, where bound(10s) is 30 s with the thread sanitizer and 10 s without.
    return emulated() ? stretched(native) : native * kSanitizerFactor;
}

std::string machineWeldScript(double startS, int samples, const std::vector<int>& samplesCycle) {
    std::string cycle;
    // {20, 5, 10} becomes "samples-cycle 20,5,10": the keyword goes before the first number only,
    // a comma before the later ones. An empty list leaves `cycle` empty, and the script then has
    // no such line.
    for (int n : samplesCycle) {
        cycle += (cycle.empty() ? "samples-cycle " : ",") + std::to_string(n);
    }
    // std::to_string writes a double with six decimals, so a start of 8 reads "start 8.000000" and
    // anything finer than a microsecond is lost.
    return "volts 24.0\namps 200\nwire-speed 300\nwire 0.035\nsamples " + std::to_string(samples) + "\nstart " +
           std::to_string(startS) + "\n" + (cycle.empty() ? "" : cycle + "\n");
}

void ModuleSystem::startBus(bool pcMode, std::vector<std::string> channels) {
    ASSERT_TRUE(cloud.start());
    ASSERT_TRUE(system.startBroker(std::move(channels))) << system.outputs();
    // The system monitor's part: the product mode, and the PC bridge's permission to go.
    ASSERT_TRUE(system.startMonitor({"req_qv_or_virn_config", "qv_or_virn_config",
                                     std::string(R"({"Key":"Quorvantine","Value":")") + (pcMode ? "1" : "0") + "\"}",
                                     "process_go_request", "process_go", R"({"isGoing":true})"}))
        << system.outputs();
}

void ModuleSystem::startRepository() {
    ASSERT_TRUE(writeFile(system.file("/Kelvane/repo.config"),
                          R"({"database":")" + system.file("/run/media/mmcblk1p1/repo.db") +
                              R"(","database_len":"1M"})"));
    ServiceLaunch service{"KelvaneDataRepository", "KelvaneDataRepository/KelvaneDataRepository",
                     {"-f", "-v", "1", "-s", socket()}};
    service.env = {{"KELVANE_REPOSITORY_WAITS", "sink_ms=300,confirm_ms=2000"}};
    service.processBit = kRepositoryBit;
    service.downLine = "DataRepo is down\n";
    ASSERT_TRUE(system.start(service, bound(15s))) << system.outputs();
}

void ModuleSystem::startHal() {
    CarrierSimulator::Options options;
    options.heartbeatPeriod = std::chrono::milliseconds(500);
    carrier = std::make_unique<CarrierSimulator>(options);
    // startVirn() passes the same serial number with -m, so the two have to be changed together.
    ASSERT_TRUE(writeFile(system.file("/Kelvane/identity.config"),
                          R"({"serialNumber":"SN-SYSTEM","machineType":"LOCAL","hardwareRevisionNumber":1,)"
                          R"("firmwareImageType":1,"revisionNumber":1})"));
    ServiceLaunch service{"KelvaneHAL", "KelvaneHAL/KelvaneHAL", {"-f", "-s", socket(), "-u", carrier->slavePath()}};
    service.processBit = kHalBit;
    service.downLine = "HAL is down\n";
    ASSERT_TRUE(system.start(service, bound(20s))) << system.outputs();
}

void ModuleSystem::startVirn() {
    // The cloud's address comes from the peer that startBus() started.
    ServiceLaunch service{"KelvaneVIRN",
                     "KelvaneVIRN/KelvaneVIRN",
                     {"-f", "-s", socket(), "-c", cloud.baseUrl(), "-m", "SN-SYSTEM", "-i", system.file("/id.key")}};
    service.env = {{"KELVANE_VIRN_WAITS", "keepalive_ms=2000,heartbeat_delay_ms=200"}};
    service.processBit = kVirnBit;
    service.downLine = "KelvaneVIRN is down\n";
    ASSERT_TRUE(system.start(service, bound(20s))) << system.outputs();
}

void ModuleSystem::startGateways() {
    rtaPort = freePort();
    const std::string io = "/run/media/mmcblk1p1/ExternalIO/";
    // Both settings files carry the port as a JSON string, {"port": "40000"}, not as a number.
    // This port is only chosen here and kept in rtaPort for the test, while the Modbus peer must
    // already be listening because its own port is written below.
    ASSERT_TRUE(writeFile(system.file(io + "RTASettings.json"), R"({"port": ")" + std::to_string(rtaPort) + "\"}"));
    ASSERT_TRUE(modbus.listening());
    ASSERT_TRUE(writeFile(system.file(io + "ADAMSettings.json"),
                          R"({"ipAddress": "127.0.0.1", "modbusPort": ")" + std::to_string(modbus.port()) + "\"}"));
    ServiceLaunch eip{"EipGateway", "ExternalIO/EipGateway", {"-f", "-s", socket()}};
    eip.env = {{"KELVANE_EIP_SERVER_RETRY_MS", "200"}};
    eip.processBit = kEipBit;
    eip.downLine = "EipGateway is down\n";
    ASSERT_TRUE(system.start(eip, bound(10s))) << system.outputs();
    ServiceLaunch adam{"AdamGateway", "ExternalIO/AdamGateway", {"-f", "-s", socket()}};
    adam.env = {{"KELVANE_ADAM_RECONNECT_MS", "300"}, {"KELVANE_ADAM_SOCKET_TIMEOUT_MS", "400"}};
    adam.processBit = kAdamBit;
    adam.downLine = "AdamGateway is down.\n";
    ASSERT_TRUE(system.start(adam, bound(10s))) << system.outputs();
}

void ModuleSystem::startBridge(int keepAliveMs) {
    pcPort = freePort();
    // The service is given this socket's path, so the server is made before it starts.
    // startMachine() also takes a set spiServer as the sign to create spiWelds; a bridge started
    // after the machine gets no weld samples from there.
    spiServer = std::make_unique<CarrierSpiServer>(spi, system.file("/spi.sock"));
    ServiceLaunch service{"KelvaneQuorvantine", "KelvaneQuorvantine/KelvaneQuorvantine", {"-f", "-s", socket()}};
    service.env = {{"KELVANE_SPI_SOCKET", system.file("/spi.sock")},
                {"KELVANE_QUORVANTINE_LISTEN", "127.0.0.1:" + std::to_string(pcPort)},
                {"KELVANE_QUORVANTINE_WAITS", "keepAliveMs=" + std::to_string(keepAliveMs)}};
    service.processBit = kQuorvantineBit;
    service.downLine = "KelvaneQuorvantine is down\n";
    ASSERT_TRUE(system.start(service, bound(20s))) << system.outputs();
}

void ModuleSystem::startMachine(double startS, double everyS, int samples, const std::vector<int>& samplesCycle) {
    // The address is a plain integer with the first octet on top: (127 << 24) | 2 is 0x7F000002,
    // or 127.0.0.2.
    machinePort = freeUdpPortOn((127u << 24) | 2u);
    const std::string script = system.file("/weld.txt");
    // One text feeds both the simulator and the parser below, so the test's copy of the weld
    // cannot drift from what the machine plays, machineWeldLines included.
    const std::string text = machineWeldScript(startS, samples, samplesCycle) + machineWeldLines;
    ASSERT_TRUE(writeFile(script, text));
    std::string error;
    const std::optional<WeldScript> weld = parseWeldScript(text, &error);
    ASSERT_TRUE(weld) << error;
    machineWeld = *weld;
    // The period reaches the simulator as an argument and is not in the script text, so it is set
    // on the parsed copy by hand: 2.5 s becomes 2500000 microseconds.
    machineWeld.every1us = static_cast<uint64_t>(everyS * 1e6);
    ServiceLaunch service{"machine_simulator",
                     "tests/peers/MachineSimulator/machine_simulator",
                     {"--bind", "127.0.0.2:" + std::to_string(machinePort), "--nodes", "5", "--ui", "4:32", "--weld",
                      script, "--every", std::to_string(everyS)}};
    service.inputOpen = true;
    // No process bit is set for this program; its printed line, awaited next, tells that it is up.
    ASSERT_TRUE(system.start(service));
    ASSERT_TRUE(system.program("machine_simulator").waitForOutput("machine simulator on", bound(10s)))
        << system.outputs();
    // The output is read once, with no further wait, so the origin must have been printed by the
    // time "machine simulator on" appears.
    const std::string output = system.program("machine_simulator").stdoutText();
    const std::string key = "weld clock origin unix-us ";
    const size_t at = output.find(key);
    ASSERT_NE(at, std::string::npos) << output;
    // strtoll stops at the first character that is not a digit, so whatever the simulator printed
    // after the number does no harm.
    machineWeldOrigin = std::chrono::system_clock::time_point(
        std::chrono::microseconds(std::strtoll(output.c_str() + at + key.size(), nullptr, 10)));
    if (spiServer) {
        // The carrier measures the same arcs: its stream runs on the machine's weld clock.
        spiWelds = std::make_unique<ScriptedWeldPlayer>(spi, carrierspi::Rate::k1kHz, machineWeld, machineWeldOrigin);
    }
}

bool ModuleSystem::typeToMachine(const std::string& line, const std::string& answer) {
    ChildProcess& machine = system.program("machine_simulator");
    const auto answers = [&] {
        const std::string output = machine.stdoutText();
        size_t count = 0;
        // Counts matches that do not overlap. An empty answer has to be kept out: find() would
        // match it at the same place for ever, as the search would advance by zero.
        for (size_t at = output.find(answer); !answer.empty() && at != std::string::npos;
             at = output.find(answer, at + answer.size())) {
            ++count;
        }
        return count;
    };
    // Counted before the line is written; taken afterwards, a quick answer would already be in
    // `before` and the wait would run out.
    const size_t before = answers();
    return machine.writeInput(line + "\n") &&
           (answer.empty() || waitUntil([&] { return answers() > before; }, bound(10s)));
}

std::chrono::system_clock::time_point ModuleSystem::machineWeldBegins(int index) const {
    // With a start of 8 s and a period of 5 s, weld 3 begins 8 + 3 * 5 = 23 s after the origin.
    return machineWeldOrigin +
           std::chrono::microseconds(machineWeld.start1us + static_cast<uint64_t>(index) * machineWeld.every1us);
}

int ModuleSystem::firstWeldAfter(std::chrono::system_clock::time_point time,
                                 std::chrono::milliseconds intoWeld) const {
    int weld = 0;
    // Strictly after: with welds at 8, 13 and 18 s, `intoWeld` 1 s and `time` 14 s past the
    // origin, weld 1's moment is exactly 14 s and is passed over, giving weld 2. The loop needs a
    // period above zero to end.
    while (machineWeldBegins(weld) + intoWeld <= time) {
        ++weld;
    }
    return weld;
}

std::chrono::system_clock::time_point ModuleSystem::moduleBackAt(size_t before) {
    // An EXPECT, since a method that returns a value cannot use ASSERT: after a failed wait the
    // caller still gets a time.
    EXPECT_TRUE(system.bus().waitFor(
        "power_source_connection",
        [](const cJSON* p) { return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(p, "isConnected")); },
        bound(20s), before))
        << system.outputs();
    // Nothing sleeps here: the time returned lies 1.5 s ahead (more where bound() stretches it),
    // and the caller picks a weld after it.
    return std::chrono::system_clock::now() + bound(1500ms);
}

void ModuleSystem::startMachineRelay(uint32_t seed) {
    // Needs machinePort, hence startMachine() first. The relay takes the machine's own address, so
    // only the port differs for the module.
    machineRelay = std::make_unique<DatagramRelay>((127u << 24) | 2u, machinePort, seed);
    ASSERT_TRUE(machineRelay->start());
}

void ModuleSystem::startMachineAndModuleOnRelay(double firstWeldS, const MachineLinkPlan& plan) {
    // A failed ASSERT inside a helper returns from that helper only. The wrapper ends this method
    // too, so no relay or module is started for a machine that failed. The plan must hold at least
    // one length.
    ASSERT_NO_FATAL_FAILURE(startMachine(firstWeldS, plan.everyS, plan.lengths[0], plan.lengths));
    ASSERT_NO_FATAL_FAILURE(startMachineRelay(plan.seed));
    if (plan.lossFromStart) machineRelay->setLossRate(plan.lossRate);
    // With the loss from its start the module reads the machine's descriptions, and is ready, late.
    const auto slowStart = plan.lossFromStart ? 30000ms : 0ms;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(startModule(slowStart));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::printf("[ figures  ] KelvaneModule ready %.1f s after its start\n", static_cast<double>(took.count()) / 1000);
    std::fflush(stdout);
}

void ModuleSystem::cutOutages(const MachineLinkPlan& plan, int& first, int& last,
                              const std::function<void()>& atReturn) {
    first = firstWeldAfter(moduleBackAt(0), 0ms);
    last = plan.lastWeld(first);
    // `last` itself is never cut: with first 3 and last 8 the outages fall into welds 3, 5 and 7,
    // and welds 4 and 6 between them are left alone.
    for (int weld = first; weld < last; weld += 2) {
        // Sleeping until an absolute time keeps delays from adding up over the welds.
        std::this_thread::sleep_until(machineWeldBegins(weld) + plan.outageInto);
        machineRelay->cutFor(plan.outage);
        if (atReturn) {
            // Only `atReturn` needs this sleep; without it the next weld's sleep_until sets the
            // pace.
            std::this_thread::sleep_for(plan.outage);
            atReturn();
        }
    }
}

void ModuleSystem::loseThrough(const MachineLinkPlan& plan, int last) {
    machineRelay->setLossRate(plan.lossRate);
    // Blocks the caller for the whole lossy stretch. If weld `last` begins at 38 s and its arc
    // lasts 2 s, the loss ends at 42 s.
    std::this_thread::sleep_until(machineWeldBegins(last) + plan.arcOf(last) + 2s);
    machineRelay->setLossRate(0);
}

void ModuleSystem::startModule(std::chrono::milliseconds slowStart) {
    // A fixed port: the simulated machine answers the address the module first spoke from, so a
    // restarted module must come back on it.
    const uint16_t modulePort = freeUdpPortOn((127u << 24) | 1u);
    // The choice is made once, at launch: a relay made later is not used by a module already
    // running.
    const uint16_t peerPort = machineRelay ? machineRelay->port() : machinePort;
    ServiceLaunch service{"KelvaneModule", "KelvaneModule/KelvaneModule", {"-f", "-s", socket()}};
    service.env = {{"KELVANE_MACHINE_LINK", "bind=127.0.0.1:" + std::to_string(modulePort) + ";peer=127.0.0.2:" +
                                             std::to_string(peerPort) + ";mac=02:00:00:00:00:0B"},
                {"KELVANE_MODULE_WAITS", "watchdog_ms=1000"}};
    service.processBit = kModuleBit;
    service.downLine = "KelvaneModule is down\n";
    // A module that finds the machine mid-weld says it is ready only once the arc is off, so the
    // wait covers the longest weld the machine makes as well.
    uint32_t longest = machineWeld.samples;
    // At 100 ms a sample, a weld of 20 samples with a cycle of {20, 50} gives 50, so 5 s are added
    // to the wait. That part is not stretched by bound().
    for (uint32_t samples : machineWeld.samplesCycle) longest = std::max(longest, samples);
    ASSERT_TRUE(system.start(service, bound(20s + slowStart) + std::chrono::milliseconds(100 * longest)))
        << system.outputs();
}

std::unique_ptr<QuorvantinePeer::PcPeer> ModuleSystem::connectPc() {
    QuorvantinePeer::PcPeer::Options options;
    options.port = pcPort;
    // The division allows 100 ms for each attempt: 10 s gives 100 attempts. pcPort is set by
    // startBridge().
    options.connectAttempts = static_cast<int>(bound(10s).count() / 100);
    auto pc = std::make_unique<QuorvantinePeer::PcPeer>(options);
    // Null means that no attempt succeeded, so callers check the pointer before using it.
    return pc->connect() ? std::move(pc) : nullptr;
}

}  // namespace Kelvane::test
