#pragma once
// KelvaneQuorvantine as a program under test: the broker as a child process on a temp socket,
// the simulated carrier served on the SPI socket in this process (its reads can be held to
// stall the bridge's SPI thread), a bus recorder and a scripted bus peer playing KelvaneModule
// and KelvaneHAL, and the simulated PC application on a free loopback port.

#include <csignal>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BusRecorder.h"
#include "CarrierSpi.h"
#include "CarrierSpiServer.h"
#include "ChildProcess.h"
#include "LoopbackPorts.h"
#include "PcPeer.h"
#include "RawBusClient.h"
#include "TempDir.h"

namespace Kelvane::test {

// The simulated carrier, whose line reads wait while the test holds them.
class HoldableCarrier : public SpiGpioPort {
  public:
    void hold(bool on) {
        std::lock_guard<std::mutex> lock(mMutex);
        mHeld = on;
        mChanged.notify_all();
    }
    CarrierSpi& carrier() { return mCarrier; }

    int RequestInputLine(uint32_t kernelNumber) override { return mCarrier.RequestInputLine(kernelNumber); }
    int ReadLine() override {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait_for(lock, std::chrono::seconds(30), [this] { return !mHeld; });
        lock.unlock();
        return mCarrier.ReadLine();
    }
    void FreeLine() override { mCarrier.FreeLine(); }
    int OpenSpi(uint32_t bus, uint32_t chipSelect) override { return mCarrier.OpenSpi(bus, chipSelect); }
    int SetMode(const SpiMode& mode) override { return mCarrier.SetMode(mode); }
    int SetBitsPerWord(uint8_t bits) override { return mCarrier.SetBitsPerWord(bits); }
    int SetSpeedHz(uint32_t hz) override { return mCarrier.SetSpeedHz(hz); }
    int Read(uint8_t* data, size_t length) override { return mCarrier.Read(data, length); }
    int Write(const uint8_t* data, size_t length) override { return mCarrier.Write(data, length); }
    void CloseSpi() override { mCarrier.CloseSpi(); }

  private:
    CarrierSpi mCarrier;
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mHeld = false;
};

struct QuorvantineHarness {
    ScopedSystemRoot root;
    std::string busPath = root.file("/bus");
    std::string spiPath = root.file("/spi.sock");
    uint16_t pcPort = freePort();
    std::unique_ptr<ChildProcess> server;
    HoldableCarrier carrier;
    std::unique_ptr<CarrierSpiServer> spi;

    bool startServer() {
        server = std::make_unique<ChildProcess>(builtProgram("KelvaneServer/KelvaneServer"),
                                                std::vector<std::string>{"-f", "-s", busPath}, root.path());
        return server->start() &&
               waitUntil([&] { return RawBusClient(busPath).connected(); }, std::chrono::seconds(5));
    }
    void startCarrier() { spi = std::make_unique<CarrierSpiServer>(carrier, spiPath); }

    std::map<std::string, std::string> environment(const std::string& waits) const {
        return {{"KELVANE_SPI_SOCKET", spiPath},
                {"KELVANE_QUORVANTINE_LISTEN", "127.0.0.1:" + std::to_string(pcPort)},
                {"KELVANE_QUORVANTINE_WAITS", waits}};
    }
    std::unique_ptr<ChildProcess> bridge(std::vector<std::string> args, const std::string& waits = "keepAliveMs=400") {
        return std::make_unique<ChildProcess>(builtProgram("KelvaneQuorvantine/KelvaneQuorvantine"), std::move(args),
                                              root.path(), environment(waits));
    }
    std::vector<std::string> foreground() const { return {"-f", "-s", busPath}; }

    std::unique_ptr<QuorvantinePeer::PcPeer> pc(int connectAttempts = 50) {
        QuorvantinePeer::PcPeer::Options options;
        options.port = pcPort;
        options.connectAttempts = connectAttempts;
        return std::make_unique<QuorvantinePeer::PcPeer>(options);
    }

    ~QuorvantineHarness() {
        if (server) {
            server->signal(SIGTERM);
            server->waitForExit(std::chrono::seconds(5));
        }
    }
};

}  // namespace Kelvane::test
