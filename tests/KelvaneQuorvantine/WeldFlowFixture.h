#pragma once
// What the weld processing and its pump are tested with: the PC messages they send, recorded as
// type and body; fakes of part tracking, the device status and the hub's weld-error action; a
// weld-data receiver of the test's own; a monotonic clock the test moves; the carrier's packets
// written by the simulated carrier's own writer.

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../peers/CarrierSpi/RawPacketWriter.h"
#include "../peers/QuorvantinePeer/PcBodies.h"
#include "RecordingBridgeActions.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineMessage.h"
#include "KelvaneQuorvantine/QuorvantineMsg.h"
#include "KelvaneQuorvantine/Settings/WeldSettings.h"
#include "KelvaneQuorvantine/RtaWeldOutputs.h"
#include "KelvaneQuorvantine/WeldDataPump.h"
#include "KelvaneQuorvantine/WeldProcessing.h"
#include "ModuleWeldDataReceiver.h"

namespace weldflow::test {

using Bytes = std::vector<uint8_t>;
namespace carrier = Kelvane::test::carrierspi;

// Offsets in the 272-byte weld report body, from its layout.
namespace report {
constexpr size_t kPartID = 6, kWeldID = 8, kActiveSensors = 10, kLabel = 15, kFaultsPDMSB = 36, kArcTime = 45,
                 kCurrentAvg = 49, kCurrentRms = 53, kCurrentMax = 57, kCurrentMin = 61, kVoltageAvg = 81, kPowerAvg = 113, kWireAvg = 125, kGasAvg = 141,
                 kTorch = 224, kWireType = 225, kWireSize = 226, kProcess = 227, kGas = 228, kAlloy = 229, kProgramNumber = 230, kVoltsCommand = 244,
                 kDeposition = 260, kDepositionError = 264, kSpiDelayMs = 269, kSpiDropped = 271;
}  // namespace report

struct SentMessage {
    uint8_t type;
    Bytes body;
};

class RecordingSink : public WeldReportSink {
  public:
    bool connected = true;
    std::vector<SentMessage> sent;
    bool CanSend() const override { return connected; }
    void Send(Quorvantine::QuorvantineMessage& message) override {
        Quorvantine::quorvantine_msg raw;
        EXPECT_GE(message.SerializeTo_RawMessageBuffer(&raw), 0);
        const uint8_t* body = raw.body.get();
        sent.push_back({message.GetMessageType(), Bytes(body, body + raw.message_len)});
    }
    std::vector<SentMessage> ofType(uint8_t type) const {
        std::vector<SentMessage> out;
        for (const auto& m : sent) {
            if (m.type == type) {
                out.push_back(m);
            }
        }
        return out;
    }
    // The 272-byte weld report (the last one sent).
    Bytes weldReport() const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->type == 0x21 && it->body.size() == 272) {
                return it->body;
            }
        }
        ADD_FAILURE() << "no weld report was sent";
        return Bytes(272, 0);
    }
};

struct HandedWeld {
    Bytes body;
    bool isJoint, useDurationTest, useDepositionTest;
    uint8_t sp, sa;
};

class FakePartTracking : public WeldPartTracking {
  public:
    uint16_t partId = 3;
    uint16_t weldId = 10;
    WeldSettings* settings = nullptr;
    std::vector<HandedWeld> welds;
    uint16_t GetCurrentPartID() const override { return partId; }
    uint16_t GetCurrentWeldID() const override { return weldId; }
    WeldSettings* GetWeldSettingsForTheCurrentWeld() override { return settings; }
    void ReceiveAWeld(const WeldReportBody& weld, bool isJoint, bool useDurationTest, float, float,
                      bool useDepositionTest, float, float, uint8_t sp, uint8_t sa) override {
        Bytes body(272);
        PackWeldReportMessageBody(weld, body.data());
        welds.push_back({body, isJoint, useDurationTest, useDepositionTest, sp, sa});
    }
};

class FakeDeviceStatus : public WeldDeviceStatus {
  public:
    bool sp = false;
    bool ignore = false;
    uint16_t currentWeldId = 0;
    uint16_t lastWeldStrike = 0;  // 0: none
    int starts = 0, ends = 0;
    bool IsSPDevice() const override { return sp; }
    bool IsIgnoreWeldsOn() const override { return ignore; }
    void SetCurrentWeldID(uint16_t id) override { currentWeldId = id; }
    bool IsLastWeldAMatch(uint16_t id) const override { return lastWeldStrike != 0 && id == lastWeldStrike; }
    void StartWeld() override { ++starts; }
    void EndWeld() override { ++ends; }
};

// A receiver of the test's own (the program has one per process).
class TestReceiver : public Kelvane::ModuleWeldDataReceiver {
  public:
    TestReceiver() = default;
    // Stamps the machine's starts, as the module does on the device's wall clock (none: unstamped).
    std::function<Kelvane::DateTime()> wallNow;
    // The machine's weld start: process, wire, gas, slot and commands as given.
    void start(int process = 4, int alloy = 26, int wireType = 1, int wireSize = 3, int gas = 2, int slot = 3,
               bool rightHandSide = false) {
        Kelvane::WeldTriggerStart start;
        start.set_process(process);
        start.set_alloy(alloy);
        start.set_wireType(wireType);
        start.set_wireSize(wireSize);
        start.set_gas(gas);
        start.get_settings().set_ActiveSlotId(slot);
        start.get_settings().set_IsActiveSlotRightHandSide(rightHandSide ? 1 : 0);
        if (wallNow) {
            start.set_timestamp(wallNow());
        }
        SetWeldData(start);
    }
    void trace(double amps = 120, double volts = 17, double wfs = 250, double gas = 40, double heat = 10.5,
               double motor = 11) {
        Kelvane::WeldTraceData trace;
        trace.get_data().set_amps(amps);
        trace.get_data().set_volts(volts);
        trace.get_data().set_wfs(wfs);
        trace.get_data().set_gas(gas);
        trace.get_data().set_heat(heat);
        trace.get_data().set_motor(motor);
        if (wallNow) {
            trace.set_timestamp(wallNow());
        }
        SetWeldData(trace);
    }
    // The machine's weld end; an arc time of 0 is one the module did not give.
    void end(double deposition = 0.02, int dropped = 0, double arcSeconds = 0) {
        Kelvane::WeldTriggerEnd end;
        end.get_metrics().get_TotalDeposition().set_Value(deposition);
        end.get_metrics().get_ArcDuration().set_Value(arcSeconds);
        end.set_numberOfPacketsDropped(dropped);
        SetWeldData(end);
    }
};

// A monotonic clock the test moves.
struct VirtualClock {
    int64_t ns = 1000LL * 1000000000LL;
    Kelvane::DateTime now() const {
        return Kelvane::DateTime(Kelvane::Timespec64(ns / 1000000000LL, static_cast<int32_t>(ns % 1000000000LL)), true);
    }
    // The same instant on the wall clock, which the module stamps its weld starts with; it reads
    // `wallOffsetS` seconds ahead of the monotonic one (a device's wall clock is decades ahead).
    int64_t wallOffsetS = 0;
    Kelvane::DateTime wall() const {
        return Kelvane::DateTime(
            Kelvane::Timespec64(ns / 1000000000LL + wallOffsetS, static_cast<int32_t>(ns % 1000000000LL)),
            false);
    }
    void advanceMs(int64_t ms) { ns += ms * 1000000; }
    void advanceUs(int64_t us) { ns += us * 1000; }
};

inline void configure(DeviceConfiguration& configuration, const std::map<std::string, int>& fields) {
    cJSON* object = cJSON_CreateObject();
    for (const auto& [name, value] : fields) {
        cJSON_AddStringToObject(object, name.c_str(), std::to_string(value).c_str());
    }
    configuration.ReadFromJSON(object);
    cJSON_Delete(object);
}

// Weld settings as the part settings file gives them, every other field at its default.
inline std::unique_ptr<WeldSettings> weldSettings(uint16_t weldId, const std::map<std::string, std::string>& fields) {
    cJSON* object = cJSON_CreateObject();
    cJSON_AddStringToObject(object, "WeldID", std::to_string(weldId).c_str());
    for (const auto& [key, value] : fields) {
        cJSON_AddStringToObject(object, key.c_str(), value.c_str());
    }
    auto settings = std::make_unique<WeldSettings>();
    EXPECT_TRUE(settings->ReadFromJSON(object));
    cJSON_Delete(object);
    return settings;
}

// A packet of the bridge's simulation profile with its index.
inline Bytes profilePacket(uint16_t index, carrier::Rate rate = carrier::Rate::k1kHz, uint16_t weldCount = 1) {
    return carrier::writePacket(rate, carrier::simulationProfile(rate, weldCount, index));
}

// Weld processing wired to the fakes, with the machine's values from `receiver`.
struct WeldRig {
    DeviceConfiguration configuration;
    RecordingSink sink;
    FakePartTracking tracking;
    FakeDeviceStatus status;
    Quorvantine::test::RecordingBridgeActions actions;
    TestReceiver receiver;
    VirtualClock clock;
    WeldProcessing processing;

    explicit WeldRig(const std::map<std::string, int>& fields = {}) {
        configure(configuration, {{"operationalMode", 3}, {"sendFeatureSets", 1}, {"sendTimeSeries", 1},
                                  {"advancedSettings2", 0x20}, {"rawDataSampleRate", 0}});
        configure(configuration, fields);
        processing.SetReportSink(&sink);
        processing.SetDeviceConfiguration(&configuration);
        processing.SetDeviceStatus(&status);
        processing.SetPartTracking(&tracking);
        processing.SetBridgeActions(&actions);
        processing.SetReceiver(&receiver);
        processing.SetClocks({[this] { return clock.now(); }, [] { return std::time_t{1765560000}; }});
    }

    // A whole weld straight into weld processing: the machine's start (unless the test gave
    // one), the packets (one per 100 ms), then the machine's end `endDelayMs` after the last.
    void weld(const std::vector<uint16_t>& indices, carrier::Rate rate = carrier::Rate::k1kHz,
              int64_t endDelayMs = 5) {
        if (!receiver.AreWeldStartMetricsAvailable()) {
            receiver.start();
        }
        receiver.trace();
        processing.WMMWeldStartProcessing();
        for (uint16_t index : indices) {
            const Bytes packet = profilePacket(index, rate);
            processing.ReceiveAnSPIMessage(static_cast<int>(packet.size()), packet.data(), false);
            clock.advanceMs(100);
        }
        clock.advanceMs(endDelayMs - 100);
        receiver.end();
        processing.WMMWeldEndProcessing(false);
        receiver.ClearData();
    }
};

// Blocks handed over one by one, each in a heap block of exactly its size. Blocks pushed with
// pushStamped carry the time they came, as the SPI thread stamps them; a test stamps all its
// blocks or none.
class QueuedBlocks : public RawBlockSource {
  public:
    std::deque<Bytes> blocks;
    std::deque<Kelvane::DateTime> stamps;
    void pushStamped(Bytes block, const Kelvane::DateTime& stamp) {
        blocks.push_back(std::move(block));
        stamps.push_back(stamp);
    }
    Kelvane::DateTime GetReadBufferWallTime() override { return stamp; }
    bool IsDataAvailable() override { return !blocks.empty(); }
    const uint8_t* GetNextReadBuffer() override {
        stamp = Kelvane::DateTime();
        if (stamps.size() == blocks.size()) {
            stamp = stamps.front();
            stamps.pop_front();
        }
        current.reset(new uint8_t[blocks.front().empty() ? 1 : blocks.front().size()]);
        std::copy(blocks.front().begin(), blocks.front().end(), current.get());
        size = static_cast<uint32_t>(blocks.front().size());
        blocks.pop_front();
        return current.get();
    }
    uint32_t GetReadBufferDataLenth() override { return size; }

  private:
    std::unique_ptr<uint8_t[]> current;
    uint32_t size = 0;
    Kelvane::DateTime stamp;
};

class RecordingRta : public RtaWeldOutputs {
  public:
    std::vector<std::string> writes;
    int WriteWeldStartToRTAModule() override { return record("start"); }
    int WriteWeldDataToRTAModule() override { return record("data"); }
    int WriteWeldEndMetricsToRTAModule() override { return record("end"); }
    int count(const std::string& what) const { return static_cast<int>(std::count(writes.begin(), writes.end(), what)); }

  private:
    int record(const char* what) {
        writes.push_back(what);
        return 0;
    }
};

// The pump over weld processing and the fakes; sleeping moves the virtual clock.
struct PumpRig : WeldRig {
    QueuedBlocks blocks;
    RecordingRta rta;
    int64_t sleptUs = 0;
    WeldDataPump pump;

    explicit PumpRig(const std::map<std::string, int>& fields = {})
        : WeldRig(fields), pump(collaborators()) {
        receiver.wallNow = [this] { return clock.wall(); };
    }

    WeldDataPump::Collaborators collaborators() {
        WeldDataPump::Collaborators c;
        c.source = &blocks;
        c.receiver = &receiver;
        c.processing = &processing;
        c.deviceStatus = &status;
        c.configuration = &configuration;
        c.rta = &rta;
        c.monotonicNow = [this] { return clock.now(); };
        c.wallNow = [this] { return clock.wall(); };
        c.sleep = [this](std::chrono::microseconds pause) {
            sleptUs += pause.count();
            clock.advanceUs(pause.count());
            duringThePause();
        };
        // A record may come at any moment: the virtual clock steps finely while one is awaited.
        c.awaitRecord = [this](uint64_t, std::chrono::microseconds) {
            sleptUs += 100;
            clock.advanceUs(100);
            duringThePause();
        };
        return c;
    }

    // What happens while the pump next pauses (once): the thread held off the processor, what
    // comes meanwhile.
    std::function<void()> duringNextPause;
    void duringThePause() {
        if (duringNextPause) std::exchange(duringNextPause, nullptr)();
    }

    // Runs passes for `ms` of virtual time.
    void runFor(int64_t ms) {
        const int64_t until = clock.ns + ms * 1000000;
        for (int pass = 0; pass < 1000000 && clock.ns < until; ++pass) {
            pump.RunSpiSection();
        }
    }
    // One packet, then passes until the next one is due 100 ms later.
    void packet(uint16_t index, carrier::Rate rate = carrier::Rate::k1kHz) {
        blocks.blocks.push_back(profilePacket(index, rate));
        EXPECT_TRUE(pump.RunSpiSection());
        runFor(100);
    }
    void packets(const std::vector<uint16_t>& indices) {
        for (uint16_t index : indices) {
            packet(index);
        }
    }
};

}  // namespace weldflow::test
