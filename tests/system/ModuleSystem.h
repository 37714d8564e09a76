#pragma once
// The services of the module with their simulated peers, started as the system monitor starts
// them: the broker, the monitor's answers, the data repository, KelvaneHAL on the simulated
// carrier board, KelvaneVIRN on the cloud stand-in, EipGateway with the RTA module peer,
// AdamGateway with a Modbus peer, and KelvaneQuorvantine with the carrier's SPI stream and the
// simulated PC, and KelvaneModule on the simulated machine network. Waits inside the services
// are shortened through their test overrides.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CarrierSimulator.h"
#include "CarrierSpi.h"
#include "CarrierSpiServer.h"
#include "CloudPeer.h"
#include "DatagramRelay.h"
#include "LoopbackSocket.h"
#include "ModbusServerPeer.h"
#include "PcPeer.h"
#include "RtaModulePeer.h"
#include "ScriptedWeldPlayer.h"
#include "SystemHarness.h"

namespace Kelvane::test {

struct MachineLinkPlan;

// Process bits of "process_ready".
constexpr int kRepositoryBit = 0x100;
constexpr int kHalBit = 0x200;
constexpr int kVirnBit = 0x400;
constexpr int kModuleBit = 0x800;
constexpr int kQuorvantineBit = 0x1000;
constexpr int kEipBit = 0x2000;
constexpr int kAdamBit = 0x4000;

// A bound of the native run, stretched under the emulator and the thread sanitizer.
std::chrono::milliseconds bound(std::chrono::milliseconds native);
// The machine's weld script: a two-second weld (20 samples of 100 ms, 24 V, 200 A; `samples`
// makes it longer or shorter, `samplesCycle` gives the repeated welds their lengths in turn), the
// first `startS` seconds after the simulator starts.
std::string machineWeldScript(double startS, int samples = 20, const std::vector<int>& samplesCycle = {});

class ModuleSystem : public ::testing::Test {
protected:
    // `pcMode`: the monitor answers "qv_or_virn_config" for the PC application.
    void startBus(bool pcMode, std::vector<std::string> channels = {});
    void startRepository();
    void startHal();
    void startVirn();
    void startGateways();
    // `keepAliveMs`: the PC link's keep-alive period, short to see a PC that leaves soon; the
    // link gives up on a silent PC after twice that period and 2 s.
    void startBridge(int keepAliveMs = 400);
    // The simulated machine on 127.0.0.2: a power source with a wire feeder and a display,
    // playing the weld of machineWeldScript(startS) every `everyS` seconds. With the bridge
    // started, the carrier's SPI stream plays the raw samples of the same welds (`spiWelds`).
    void startMachine(double startS, double everyS, int samples = 20, const std::vector<int>& samplesCycle = {});
    // Types a line on the simulated machine's standard input, as at its console ("programs 10");
    // with `answer`, waits (bounded) for the machine to print it once more than before.
    bool typeToMachine(const std::string& line, const std::string& answer = "");
    // A relay that loses datagrams between the module and the machine (seeded random drops,
    // outages): started after startMachine(), it stands between them for startModule().
    void startMachineRelay(uint32_t seed);
    // The machine welding from `firstWeldS` as `plan` says, the relay (losing from the first
    // datagram when the plan says so) and KelvaneModule through it; prints how long the module
    // took to be ready.
    void startMachineAndModuleOnRelay(double firstWeldS, const MachineLinkPlan& plan);
    // Cuts the relay's link for `plan.outage`, `plan.outageInto` into every other weld from the
    // first the module can see: `first` and `last` are the welds judged, the first outage cutting
    // `first`. `atReturn`, when given, runs as the link comes back.
    void cutOutages(const MachineLinkPlan& plan, int& first, int& last, const std::function<void()>& atReturn = {});
    // Loses `plan.lossRate` of the datagrams both ways until 2 s after weld `last`'s arc went off,
    // then none.
    void loseThrough(const MachineLinkPlan& plan, int last);
    // KelvaneModule on the machine's link (through the relay when there is one). `slowStart`:
    // longer to wait for it to be ready, on a link too poor to read the machine's descriptions
    // within the usual wait.
    void startModule(std::chrono::milliseconds slowStart = std::chrono::milliseconds(0));
    // When the machine's weld `index` (0 for its first) begins, on the wall clock.
    std::chrono::system_clock::time_point machineWeldBegins(int index) const;
    // The first of the machine's welds whose moment `intoWeld` comes after `time`.
    int firstWeldAfter(std::chrono::system_clock::time_point time, std::chrono::milliseconds intoWeld) const;
    // The wall time, once the module is connected to the machine again (its `before`-th message on
    // "power_source_connection" on), and has had the time to read the machine's description.
    std::chrono::system_clock::time_point moduleBackAt(size_t before);

    std::string socket() const { return system.busPath(); }
    // The PC peer connected to KelvaneQuorvantine's listener (bounded attempts).
    std::unique_ptr<QuorvantinePeer::PcPeer> connectPc();

    SystemHarness system;
    CloudPeer cloud;
    std::unique_ptr<CarrierSimulator> carrier;
    CarrierSpi spi;
    std::unique_ptr<CarrierSpiServer> spiServer;
    ModbusServerPeer modbus;
    uint16_t rtaPort = 0;
    uint16_t pcPort = 0;
    uint16_t machinePort = 0;
    // Script lines startMachine() adds to the machine's weld (e.g. "amps-cycle 200,150").
    std::string machineWeldLines;
    // The weld the machine plays, as its script gives it.
    WeldScript machineWeld;
    // The machine's weld clock origin: weld k (from 0) starts startS + k * everyS after it.
    std::chrono::system_clock::time_point machineWeldOrigin{};
    std::unique_ptr<ScriptedWeldPlayer> spiWelds;
    std::unique_ptr<DatagramRelay> machineRelay;
};

}  // namespace Kelvane::test
