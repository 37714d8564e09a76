// The simulated machine network, by hand: binds 127.0.0.2:42356 (or --bind), plays the router
// (status every --status-ms, 1000 by default; --no-router for none) and, with --master, the system
// master, prints a line per datagram received, and sends lines of hex typed on standard input to
// the module (--module, or the source of the module's first datagram).
//
//   machine_simulator [--bind a.b.c.d:port] [--module a.b.c.d:port] [--status-ms N] [--no-router]
//                     [--master] [--nodes N] [--media-node N] [--send-delay-ms N] [--power-source]
//
// --nodes sets the master's node count (and plays the master), --media-node names the media
// node in the master's extended status. Standard input is read after --send-delay-ms: a line of
// hex is a whole datagram; "sys " and hex is a system frame relayed by the router (as a service
// tool on node 4 sends "sys 05 04 01 10 00 06 00 00"). --power-source makes node 0 answer the
// module's data-access commands; the lines "silent" and "answer" switch its answers off and on.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "MachineSimulatorUdp.h"

using namespace Kelvane::test;

int main(int argc, char** argv) {
    MachineSimulatorUdp::Options options;
    long sendDelayMs = 0;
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
        } else {
            std::fprintf(
                stderr,
                "usage: machine_simulator [--bind a.b.c.d:port] [--module a.b.c.d:port] [--status-ms N] "
                "[--no-router] [--master] [--nodes N] [--media-node N] [--send-delay-ms N] "
                "[--power-source]\n");
            return 2;
        }
    }
    options.onReceived = [](const MachineSimulator::Received& datagram) {
        std::printf("%llu.%06llu rx %s %s\n", static_cast<unsigned long long>(datagram.at1us / 1000000),
                    static_cast<unsigned long long>(datagram.at1us % 1000000), datagram.from.text().c_str(),
                    hexText(datagram.bytes).c_str());
        std::fflush(stdout);
    };
    MachineSimulatorUdp simulator(options);
    if (!simulator.start()) {
        return 1;
    }
    std::printf("machine simulator on %s\n", simulator.endpoint().text().c_str());
    std::fflush(stdout);
    if (sendDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(sendDelayMs));
    }
    std::string line;
    while (std::getline(std::cin, line)) {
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
    // Standard input closed: keep answering until a signal ends the program.
    for (;;) {
        pause();
    }
}
