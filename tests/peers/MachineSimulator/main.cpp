// The simulated machine network, by hand: binds 127.0.0.2:42356 (or --bind), plays the router
// (status every --status-ms, 1000 by default; --no-router for none) and, with --master, the system
// master, prints a line per datagram received, and sends lines of hex typed on standard input to
// the module (--module, or the source of the module's first datagram).
//
//   machine_simulator [--bind a.b.c.d:port] [--module a.b.c.d:port] [--status-ms N] [--no-router]
//                     [--master] [--nodes N] [--media-node N] [--send-delay-ms N]
//                     [--media-file NAME=PATH]... [--ui NODE:CLASS]... [--power]
//                     [--power-source] [--answers N] [--das-node] [--clock-offset-min N]
//                     [--welding-power-source] [--echo-control] [--control-word N[xBURSTS]]
//                     [--feeder SCRIPT] [--weld FILE] [--every SECONDS] [--refuse-config]
//                     [--virtual-slot N] [--system-setting TOKEN=VALUE]... [--slot-values FILE]
//
// --nodes sets the master's node count (and plays the master), --media-node names the media
// node in the master's extended status. Standard input is read after --send-delay-ms: a line of
// hex is a whole datagram; "sys " and hex is a system frame relayed by the router (as a service
// tool on node 4 sends "sys 05 04 01 10 00 06 00 00"); "ui " + a decimal command + hex is a
// command the first user-interface node sends the module with its next tag ("ui 29 00 01 43 1B
// 14 02" asks for the display text); "pause MS" waits that many milliseconds before the next line,
// as a service tool waits for one answer before it asks the next thing.
//
// --media-file makes the media node (--media-node, 2 unless given) serve NAME with the bytes of
// the file PATH; --ui adds a user-interface node broadcasting its display and answering the
// module's interface events; --power lets node 0 answer element requests.
// --power-source makes node 0 answer the module's data-access commands (with --answers N only the
// first N of them); the lines "silent" and "answer" switch its answers off and on.
// --das-node makes node 0 a small described node (two lists, three units, two tables) that also
// answers table, trace, clock, counter, event, fault, information, text and storage commands;
// --clock-offset-min sets its clock that many minutes from the system clock (0 by default).
// --welding-power-source makes node 0 the whole power source (its own description, information
// texts, life counters, menu text, action effects, element answers on its selected memory slot)
// with a status a line changes: "status1 N", "status2 N" (flag words), "slot N" (memory slot),
// "programs N" (valid program slots), "reset" (a new reset count).
// The module's own words (system control 1123, indicators 1093/1095, operator-ID count 1120) are
// printed as they change. --echo-control makes a control node (2, class 24) send the module's
// control word back in its burst every 100 ms; --control-word sends N instead (for BURSTS bursts,
// then the echo; held without xBURSTS). --feeder plays a wire feeder (3, class 28): SCRIPT is
// "TOKEN=VALUE@SECONDS,..." for the actuator word 1300 (0x08 trigger) and the torch inputs 1127,
// as "1300=0x08@5,1300=0@7,1127=0x0303@9".
// --welding-power-source also runs the machine's time table on the simulator's clock and answers
// the feeder's and user-interface nodes' constant tables; the first --ui node reads back the
// module's information and operator-ID texts (50199, 50200) and they are printed as they change.
// --refuse-config makes node 0 refuse the list reads of a configuration (node error 21), so the
// module never holds its configuration. --virtual-slot starts the power source on that virtual
// slot; --system-setting gives a system setting that reads the same whatever slot is selected.
// --weld FILE (implies --welding-power-source) plays the weld the file describes (one "key value"
// a line: volts, sense-volts, amps, wire-speed, wire, gas, heat, shielding-gas, preset-amps,
// preset-volts, preset-wire-speed, preset-arc-length, preset-arc-control, process, memory,
// virtual-slot, side A|B, samples of 100 ms, start in seconds; feature-flags and arc-seconds for
// the machine around it), repeated every --every SECONDS; the weld clock's start is printed on the
// wall clock ("weld clock origin unix-us N") for carrier_spi --script to play the same welds.
// When a weld's arc goes off, "weld N: K samples sent" tells the reads of the time table it
// answered with the arc on; a weld the program was stopped in for 2 s or more (SIGSTOP) tells,
// once it runs again, "weld N: held MS ms after K samples" (no "sent": a wait for a weld's end
// passes it by).
// --slot-values FILE (implies --welding-power-source) fills its memory slots ("active SLOT", "mode N", "SLOT TOKEN=VALUE[/UNIT] ..." lines); every value the
// module sets in a slot is printed as "slot 0xSLOT set TOKEN = VALUE unit UNIT".

#include <algorithm>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "MachineSimulatorUdp.h"
#include "PowerSourceScript.h"
#include "SlotElementScript.h"
#include "WeldingMachine.h"

using namespace Kelvane::test;

namespace {
volatile std::sig_atomic_t gStopSignalled = 0;
}  // namespace

int main(int argc, char** argv) {
    MachineSimulatorUdp::Options options;
    long sendDelayMs = 0;
    long clockOffsetMin = 0;
    bool weldingPowerSource = false;
    uint16_t virtualSlot = 0;
    std::optional<WeldScript> weld;
    std::optional<std::string> slotValues;
    double everySeconds = 0;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if ((arg == "--bind" || arg == "--module") && i + 1 < argc) {
            const auto endpoint = parseMachineEndpoint(argv[++i]);
            if (!endpoint) {
                std::fprintf(stderr, "machine_simulator: %s needs a.b.c.d:port\n", arg.c_str());
                return 2;
            }
            (arg == "--bind" ? options.bind : options.simulator.module.emplace()) = *endpoint;
        } else if (arg == "--status-ms" && i + 1 < argc) {
            const long ms = std::strtol(argv[++i], nullptr, 10);
            if (ms <= 0) {
                std::fprintf(stderr, "machine_simulator: --status-ms needs a positive number\n");
                return 2;
            }
            options.simulator.router.statusPeriod1us = static_cast<uint64_t>(ms) * 1000;
        } else if (arg == "--power-source") {
            options.simulator.powerSource.enabled = true;
        } else if (arg == "--answers" && i + 1 < argc) {
            const long answers = std::strtol(argv[++i], nullptr, 10);
            if (answers < 0) {
                std::fprintf(stderr, "machine_simulator: --answers needs a number\n");
                return 2;
            }
            options.simulator.powerSource.enabled = true;
            options.simulator.powerSource.answersLeft = static_cast<uint32_t>(answers);
        } else if (arg == "--refuse-config") {
            options.simulator.powerSource.configurationError = 21;
        } else if (arg == "--virtual-slot" && i + 1 < argc) {
            const long slot = std::strtol(argv[++i], nullptr, 10);
            if (slot < 32768 || slot > 65535) {
                std::fprintf(stderr, "machine_simulator: --virtual-slot needs 32768 to 65535\n");
                return 2;
            }
            virtualSlot = static_cast<uint16_t>(slot);
            weldingPowerSource = true;
        } else if (arg == "--system-setting" && i + 1 < argc) {
            unsigned token = 0, value = 0;
            char extra;
            if (std::sscanf(argv[++i], "%u=%u%c", &token, &value, &extra) != 2 || token > 65535 || value > 65535) {
                std::fprintf(stderr, "machine_simulator: --system-setting needs TOKEN=VALUE\n");
                return 2;
            }
            options.simulator.power.system.values[static_cast<uint16_t>(token)] = static_cast<uint16_t>(value);
        } else if (arg == "--das-node") {
            options.simulator.powerSource.enabled = true;
            useDasNode(options.simulator.powerSource, smallDasNode());
        } else if (arg == "--welding-power-source") {
            weldingPowerSource = true;
        } else if (arg == "--weld" && i + 1 < argc) {
            std::ifstream file(argv[++i]);
            std::string error;
            weld = file ? parseWeldScript(std::string(std::istreambuf_iterator<char>(file),
                                                      std::istreambuf_iterator<char>()),
                                          &error)
                        : std::nullopt;
            if (!weld) {
                std::fprintf(stderr, "machine_simulator: --weld %s: %s\n", argv[i],
                             file ? error.c_str() : "not readable");
                return 2;
            }
            weldingPowerSource = true;
        } else if (arg == "--slot-values" && i + 1 < argc) {
            std::ifstream file(argv[++i]);
            if (!file) {
                std::fprintf(stderr, "machine_simulator: --slot-values %s: not readable\n", argv[i]);
                return 2;
            }
            slotValues = std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            weldingPowerSource = true;
        } else if (arg == "--every" && i + 1 < argc) {
            char* end = nullptr;
            everySeconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(everySeconds > 0) || everySeconds > 1e6) {
                std::fprintf(stderr, "machine_simulator: --every needs a positive number of seconds\n");
                return 2;
            }
        } else if (arg == "--clock-offset-min" && i + 1 < argc) {
            clockOffsetMin = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--no-router") {
            options.simulator.router.enabled = false;
        } else if (arg == "--master") {
            options.simulator.master.enabled = true;
        } else if ((arg == "--nodes" || arg == "--media-node" || arg == "--send-delay-ms") && i + 1 < argc) {
            const long value = std::strtol(argv[++i], nullptr, 10);
            if (value < 0 || (arg != "--send-delay-ms" && value > 255)) {
                std::fprintf(stderr, "machine_simulator: %s needs a number\n", arg.c_str());
                return 2;
            }
            if (arg == "--send-delay-ms") {
                sendDelayMs = value;
            } else {
                options.simulator.master.enabled = true;
                if (arg == "--nodes") {
                    options.simulator.master.idCount = static_cast<uint8_t>(value);
                } else {
                    options.simulator.master.extended = true;
                    options.simulator.master.mediaFlags = 0x03;
                    options.simulator.master.mediaNode = static_cast<uint8_t>(value);
                }
            }
        } else if (arg == "--media-file" && i + 1 < argc) {
            const std::string value = argv[++i];
            const size_t equals = value.find('=');
            std::ifstream file(equals == std::string::npos ? std::string() : value.substr(equals + 1),
                               std::ios::binary);
            if (!file) {
                std::fprintf(stderr, "machine_simulator: --media-file needs NAME=PATH of a readable file\n");
                return 2;
            }
            auto& media = options.simulator.media;
            media.enabled = true;
            media.files[value.substr(0, equals)] =
                std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        } else if (arg == "--ui" && i + 1 < argc) {
            unsigned node = 0, uiClass = 0;
            char extra;
            if (std::sscanf(argv[++i], "%u:%u%c", &node, &uiClass, &extra) != 2 || node > 254 ||
                uiClass > 255) {
                std::fprintf(stderr, "machine_simulator: --ui needs NODE:CLASS\n");
                return 2;
            }
            UiNodeRole ui;
            ui.enabled = true;
            ui.node = static_cast<uint8_t>(node);
            ui.uiClass = static_cast<uint8_t>(uiClass);
            options.simulator.uis.push_back(ui);
        } else if (arg == "--power") {
            options.simulator.power.enabled = true;
        } else if (arg == "--echo-control") {
            options.simulator.moduleWords.controlEnabled = true;
        } else if (arg == "--control-word" && i + 1 < argc) {
            const char* text = argv[++i];
            char* end = nullptr;
            const unsigned long word = std::strtoul(text, &end, 0);
            unsigned long bursts = 0;
            bool valid = end != text && word <= 0xFFFF;
            if (valid && *end == 'x') {
                const char* count = end + 1;
                bursts = std::strtoul(count, &end, 10);
                valid = end != count && bursts > 0 && bursts <= 0xFFFFFFFFul;
            }
            if (!valid || *end != '\0') {
                std::fprintf(stderr, "machine_simulator: --control-word needs N or NxBURSTS\n");
                return 2;
            }
            auto& words = options.simulator.moduleWords;
            words.controlEnabled = true;
            words.scriptedControl = static_cast<uint16_t>(word);
            words.scriptedBursts = static_cast<uint32_t>(bursts);
        } else if (arg == "--feeder" && i + 1 < argc) {
            auto steps = parseModuleWordsScript(argv[++i]);
            if (!steps) {
                std::fprintf(stderr, "machine_simulator: --feeder needs TOKEN=VALUE@SECONDS,...\n");
                return 2;
            }
            options.simulator.moduleWords.script = std::move(*steps);
        } else {
            std::fprintf(
                stderr,
                "usage: machine_simulator [--bind a.b.c.d:port] [--module a.b.c.d:port] [--status-ms N] "
                "[--no-router] [--master] [--nodes N] [--media-node N] [--send-delay-ms N] "
                "[--media-file NAME=PATH] [--ui NODE:CLASS] [--power] [--power-source] [--answers N] "
                "[--das-node] [--clock-offset-min N] [--welding-power-source] [--echo-control] "
                "[--control-word N[xBURSTS]] [--feeder SCRIPT] [--weld FILE] [--every SECONDS] "
                "[--refuse-config] [--virtual-slot N] [--system-setting TOKEN=VALUE] [--slot-values FILE]\n");
            return 2;
        }
    }
    uint32_t longestWeld = weld ? weld->samples : 0;
    if (weld && !weld->samplesCycle.empty()) {
        longestWeld = *std::max_element(weld->samplesCycle.begin(), weld->samplesCycle.end());
    }
    if (weld && everySeconds > 0 && everySeconds * 10 <= longestWeld) {
        std::fprintf(stderr, "machine_simulator: --every must be longer than the weld\n");
        return 2;
    }
    options.onReceived = [](const MachineSimulator::Received& datagram) {
        std::printf("%llu.%06llu rx %s %s\n", static_cast<unsigned long long>(datagram.at1us / 1000000),
                    static_cast<unsigned long long>(datagram.at1us % 1000000), datagram.from.text().c_str(),
                    hexText(datagram.bytes).c_str());
        std::fflush(stdout);
    };
    options.simulator.moduleWords.onChange = [](uint16_t token, uint16_t value) {
        std::printf("module word %u = 0x%04X\n", token, value);
        std::fflush(stdout);
    };
    auto& master = options.simulator.master;
    if (options.simulator.media.enabled) {
        if (master.mediaNode == 255) {
            master.enabled = true;
            master.extended = true;
            master.mediaFlags = 0x03;
            master.mediaNode = 2;
        }
        options.simulator.media.node = master.mediaNode;
        options.simulator.media.replySource = master.mediaNode;
    }
    if (auto& node = options.simulator.powerSource.node) {
        // Minutes since 2000-01-01 UTC.
        const long long minutes = (static_cast<long long>(std::time(nullptr)) - 946684800LL) / 60 + clockOffsetMin;
        node->clockMinutes = static_cast<uint32_t>(minutes > 0 ? minutes : 0);
    }
    MachineSimulatorUdp simulator(options);
    auto script = std::make_shared<PowerSourceScript>();
    std::string slotValuesError;
    if (weldingPowerSource) {
        const long long minutes = (static_cast<long long>(std::time(nullptr)) - 946684800LL) / 60 + clockOffsetMin;
        // On the simulator's own role: the script reaches it by address.
        simulator.withSimulator([&](MachineSimulator& core) {
            auto role = useWeldingMachine(core, script, static_cast<uint32_t>(minutes > 0 ? minutes : 0));
            if (weld) {
                weld->every1us = static_cast<uint64_t>(everySeconds * 1e6);
                role->weld = *weld;
                if (weld->featureFlags) role->featureFlags = *weld->featureFlags;
                if (weld->lifeArcSeconds) role->life[1] = *weld->lifeArcSeconds;
            }
            // When a weld's arc goes off: how many reads of the time table the machine answered
            // with the arc on, each one sample of the weld for the module.
            role->onWeldSamples = [](uint32_t number, uint32_t samples) {
                std::printf("weld %u: %u samples sent\n", number, samples);
                std::fflush(stdout);
            };
            role->onHeld = [](uint32_t number, uint32_t samples, uint64_t held1us) {
                std::printf("weld %u: held %llu ms after %u samples\n", number,
                            static_cast<unsigned long long>(held1us / 1000), samples);
                std::fflush(stdout);
            };
            role->onText = [](uint16_t symbol, const std::u16string& text) {
                std::printf("module text %u = \"%s\"\n", symbol, utf8OfUtf16(text).c_str());
                std::fflush(stdout);
            };
            if (virtualSlot != 0) script->status.virtualSlot = virtualSlot;
            // The torch inputs a --feeder script gives from the start are the machine's own while
            // no weld runs.
            for (const ModuleWordsRole::Step& step : core.moduleWords().script)
                if (step.token == 1127 && step.at1us == 0) role->torchInputs = step.value;
            useSlotElements(core.power(), core.powerSource(), script);
            core.power().onSet = [](uint16_t slot, uint16_t token, uint16_t value, uint16_t unit) {
                std::printf("slot 0x%04X set %u = %u unit %u\n", slot, token, value, unit);
                std::fflush(stdout);
            };
            if (slotValues && !loadSlotValues(core.power(), *script, *slotValues, &slotValuesError)) {
                slotValues.reset();
            }
        });
        if (!slotValuesError.empty()) {
            std::fprintf(stderr, "machine_simulator: --slot-values: %s\n", slotValuesError.c_str());
            return 2;
        }
    }
    // The weld clock starts with the simulator; others playing along with its welds (the carrier's
    // SPI stream) take its start on the wall clock.
    const auto origin = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // SIGINT and SIGTERM stop the program as a stopped one, status 0. The simulator's thread starts
    // with them blocked, so that they reach this thread alone: while standard input is read, the
    // handler's interruption ends the reading (Ctrl-C by hand); once it is closed, the wait at the
    // end takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    struct sigaction onStop {};
    onStop.sa_handler = [](int) { gStopSignalled = 1; };  // no SA_RESTART: the read is interrupted
    sigaction(SIGINT, &onStop, nullptr);
    sigaction(SIGTERM, &onStop, nullptr);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const bool started = simulator.start();
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    if (!started) {
        return 1;
    }
    if (weld) {
        std::printf("weld clock origin unix-us %lld\n", static_cast<long long>(origin.count()));
    }
    std::printf("machine simulator on %s\n", simulator.endpoint().text().c_str());
    std::fflush(stdout);
    if (sendDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(sendDelayMs));
    }
    std::string line;
    while (!gStopSignalled && std::getline(std::cin, line)) {
        if (line.rfind("pause ", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(line.c_str() + 6, nullptr, 10)));
            continue;
        }
        if (line.rfind("ui ", 0) == 0) {
            char* rest = nullptr;
            const long command = std::strtol(line.c_str() + 3, &rest, 10);
            const auto payload = bytesFromHex(rest != nullptr ? rest : "");
            if (command <= 0 || command > 127 || !payload) {
                std::fprintf(stderr, "machine_simulator: not a ui command: %s\n", line.c_str());
                continue;
            }
            simulator.withSimulator([&](MachineSimulator& core) {
                if (!core.uis().empty()) {
                    core.uiSendCommand(0, static_cast<uint8_t>(command), *payload);
                }
            });
            continue;
        }
        if (weldingPowerSource &&
            (line.rfind("status1 ", 0) == 0 || line.rfind("status2 ", 0) == 0 ||
             line.rfind("slot ", 0) == 0 || line.rfind("programs ", 0) == 0 || line == "reset")) {
            const auto value = static_cast<uint16_t>(std::strtoul(line.c_str() + line.find(' ') + 1, nullptr, 0));
            simulator.withSimulator([&](MachineSimulator&) {
                PowerSourceStatus& status = script->status;
                if (line == "reset") {
                    status.resetCount++;
                } else if (line[0] == 's' && line[1] == 'l') {
                    status.memorySlot = value;
                } else if (line[0] == 'p') {
                    status.validProgramSlots = value;
                } else if (line[6] == '1') {
                    status.status1 = value;
                } else {
                    status.status2 = value;
                }
            });
            std::printf("power source status changed\n");
            std::fflush(stdout);
            continue;
        }
        if (line == "silent" || line == "answer") {
            simulator.withSimulator(
                [&](MachineSimulator& core) { core.powerSource().silent = line == "silent"; });
            std::printf("power source %s\n", line == "silent" ? "silent" : "answers");
            std::fflush(stdout);
            continue;
        }
        const bool system = line.rfind("sys ", 0) == 0;
        const auto bytes = bytesFromHex(system ? line.substr(4) : line);
        if (!bytes) {
            std::fprintf(stderr, "machine_simulator: not hex: %s\n", line.c_str());
            continue;
        }
        simulator.withSimulator([&](MachineSimulator& core) {
            if (system) {
                core.sendSystemFrame(*bytes);
            } else {
                core.send(*bytes);
            }
        });
    }
    // Standard input closed: keep answering until SIGINT or SIGTERM (one that came in meanwhile
    // set the flag).
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    if (!gStopSignalled) {
        int signal = 0;
        sigwait(&stopSignals, &signal);
    }
    return 0;
}
