#pragma once
// The command layer as the service runs it, for in-process tests: the simulated carrier on a pty,
// a broker on a bus path of the test's own (not the default one), the service's client, the
// command layer with a receive loop standing for the carrier thread, and a recorder of the given
// channels. Files go under a fresh system root; logs into memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BusRecorder.h"
#include "CarrierCommInterface.h"
#include "CarrierSimulator.h"
#include "EventServer.h"
#include "HalGlobals.h"
#include "HalUart.h"
#include "LinuxSerial.h"
#include "LogCapture.h"
#include "ReceiveLoop.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace Kelvane::test {

struct CarrierOnBus : ::testing::Test {
    ScopedSystemRoot root;
    LogCapture log;
    std::string busPath = root.file("/test-bus.unix");
    Kelvane::EventServer server;
    Kelvane::EventClient client{"KelvaneHAL"};
    CarrierSimulator simulator;
    LinuxSerial port{simulator.slavePath(), halUartConfig()};
    std::unique_ptr<BusRecorder> bus;
    std::unique_ptr<CarrierCommInterface> carrier;
    std::unique_ptr<ReceiveLoop> receiveLoop;

    explicit CarrierOnBus(const CarrierSimulator::Options& options = CarrierSimulator::Options())
        : simulator(options) {}

    // Call first in SetUp; the receive loop runs once it returns.
    void startCarrierOnBus(const std::vector<std::string>& recordedChannels) {
        makeDirectories(root.file("/Kelvane/log"));
        makeDirectories(root.file("/run/media"));
        // No check-in from the PC bridge for long.
        HalGlobals::g_QuorvantineUpdateTimer = HalGlobals::monotonicNow() - std::chrono::hours(1);
        HalGlobals::gInhibitLEDUpdatesDuringFileTransfer = false;
        gVirnEnabled = false;
        ASSERT_EQ(server.Start(busPath), 0);
        ASSERT_EQ(client.Connect(busPath), 0);
        bus = std::make_unique<BusRecorder>(busPath, recordedChannels);
        ASSERT_TRUE(bus->connected());
        ASSERT_TRUE(port.IsReady());
        carrier = std::make_unique<CarrierCommInterface>(port, client, busPath);
        receiveLoop = std::make_unique<ReceiveLoop>(*carrier);
    }
    void TearDown() override {
        receiveLoop.reset();
        carrier.reset();
        client.Disconnect();
        server.Stop();
    }

    // The frames of one command the carrier received, their payloads only.
    std::vector<std::vector<uint8_t>> sent(uint8_t command) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : simulator.receivedOf(command)) {
            out.push_back(r.frame.payload);
        }
        return out;
    }

    // The same, with a frame sent again right after itself counted once: an Ack later than the
    // command layer's 200 ms wait (seen on loaded runs) makes it send the command again, as it
    // should.
    std::vector<std::vector<uint8_t>> told(uint8_t command) {
        std::vector<std::vector<uint8_t>> out = sent(command);
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    // Every command the carrier received, in order, a frame sent again right after itself
    // counted once, as by told().
    std::vector<int> commandsTold() {
        std::vector<std::pair<int, std::vector<uint8_t>>> frames;
        for (const auto& r : simulator.received()) {
            frames.emplace_back(r.frame.command, r.frame.payload);
        }
        frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
        std::vector<int> out;
        for (const auto& frame : frames) {
            out.push_back(frame.first);
        }
        return out;
    }
};

}  // namespace Kelvane::test
