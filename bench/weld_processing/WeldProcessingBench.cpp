// Time per raw sample of the per-tenth weld monitoring (ComputeMargins + ApplyLimits) beside the
// floor: reading and summing the same samples of the same packets, and nothing else.
//
//   bench_weld [--short] [tenths]     (default 20000 per run; --short: 600, two whole welds)
//
// Four runs: 1 kHz and 10 kHz packets, with steady-mode limits (every channel scanned) and
// pulse-mode limits (current and voltage judged by their peak averages, not scanned). The
// packets are the bridge's simulated weld, whose ramps cross the limits below.
//
// Then the whole packet path, WeldProcessing::ReceiveAnSPIMessage, with the PC off and on (real
// time data and feature sets, each message framed in memory as the PC link frames it), and
// whole 300-tenth welds from start to the weld report and the hand-off to part tracking: packets
// a second, how many times faster than the carrier sends them (one a tenth), and the ratio to
// the same floor.

#include <cjson/cJSON.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/PcFrame.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineMessage.h"
#include "KelvaneQuorvantine/QuorvantineMsg.h"
#include "KelvaneQuorvantine/RawDataPacket.h"
#include "KelvaneQuorvantine/WeldProcessing.h"
#include "ModuleWeldDataReceiver.h"
#include "KelvaneQuorvantine/Settings/WeldLimits.h"
#include "KelvaneQuorvantine/Simulation/RawDataSimulation.h"
#include "KelvaneQuorvantine/WeldProcessingSupport.h"
#include "ShortRun.h"

namespace {

using Clock = std::chrono::steady_clock;
using Quorvantine::RawChannel;
using Quorvantine::RawDataPacket;

WeldLimits benchLimits(const char* mode) {
    const char* fields[][2] = {
        {"Mode", mode},         {"CsaEnabled", "true"}, {"CsaLLimit", "350"}, {"CsaULimit", "550"},
        {"VsaEnabled", "true"}, {"VsaLLimit", "22"},    {"VsaULimit", "28"},  {"WsaEnabled", "true"},
        {"WsaLLimit", "450"},   {"WsaULimit", "550"},   {"GsaEnabled", "true"}, {"GsaLLimit", "45"},
        {"GsaULimit", "55"},    {"OsaEnabled", "true"}, {"OsaLLimit", "-1"},  {"OsaULimit", "1"},
        {"CspEnabled", "true"}, {"PIEnabled", "true"},  {"SFEnabled", "true"}, {"PPSEnabled", "true"},
    };
    cJSON* object = cJSON_CreateObject();
    for (const auto& field : fields) {
        cJSON_AddStringToObject(object, field[0], field[1]);
    }
    WeldLimits limits;
    limits.ReadFromJSON(object);
    cJSON_Delete(object);
    return limits;
}

std::vector<std::vector<uint8_t>> packets(uint8_t rate) {
    Quorvantine::RawDataSimulation simulation([rate] { return rate; });
    std::vector<std::vector<uint8_t>> all;
    for (uint16_t i = 1; i <= 16; ++i) {
        std::vector<uint8_t> buffer(4226);
        buffer.resize(simulation.SimulateAnSPIPacket(1, i, buffer.data()));
        all.push_back(std::move(buffer));
    }
    return all;
}

int samplesIn(const RawDataPacket& packet) {
    int n = 0;
    for (int c = 0; c < Quorvantine::kRawChannelCount; ++c) {
        n += packet.layout(static_cast<RawChannel>(c)).count();
    }
    return n;
}

// The floor: every sample of the packet read and added up, in the packet's own order.
unsigned sumSamples(const RawDataPacket& packet) {
    unsigned sum = 0;
    for (int c = 0; c < Quorvantine::kRawChannelCount; ++c) {
        const Quorvantine::RawChannelLayout& layout = packet.layout(static_cast<RawChannel>(c));
        const uint8_t* block = packet.data() + layout.firstOffset;
        for (int b = 0; b < layout.blocks; ++b, block += layout.blockStride) {
            for (int k = 0; k < layout.perBlock; ++k) {
                sum += static_cast<unsigned>(block[2 * k]) | (static_cast<unsigned>(block[2 * k + 1]) << 8);
            }
        }
    }
    return sum;
}

volatile unsigned gSink;

void run(const char* name, uint8_t rate, const char* mode, int tenths) {
    const auto all = packets(rate);
    const WeldLimits limits = benchLimits(mode);
    const int samples = samplesIn(RawDataPacket(all[0].data(), static_cast<int>(all[0].size())));

    MarginWindow window;
    FeatureMargins margins{};
    unsigned check = 0;
    auto begin = Clock::now();
    for (int t = 0; t < tenths; ++t) {
        const std::vector<uint8_t>& p = all[static_cast<size_t>(t) % all.size()];
        const RawDataPacket packet(p.data(), static_cast<int>(p.size()));
        ComputeMargins(packet.size(), packet.data(), &limits, false, window, margins);
        FeatureFaults faults{};
        ApplyLimits(&limits, 0, packet.features(), margins, faults);
        check += margins.bCurrentUpper + margins.bWireUpper + faults.bProcessDeviationLSB;
    }
    const double ours = std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    gSink = check;

    unsigned sum = 0;
    begin = Clock::now();
    for (int t = 0; t < tenths; ++t) {
        const std::vector<uint8_t>& p = all[static_cast<size_t>(t) % all.size()];
        sum += sumSamples(RawDataPacket(p.data(), static_cast<int>(p.size())));
    }
    const double floor = std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    gSink = sum;

    const double perSample = static_cast<double>(tenths) * samples;
    std::printf("%-22s %5d samples/tenth  ours %7.3f ns/sample  floor (sum) %7.3f ns/sample  ratio %6.2f\n", name,
                samples, ours / perSample, floor / perSample, ours / floor);
}

// Frames every message in memory, as the PC link does before queueing it.
class FramingSink : public WeldReportSink {
  public:
    explicit FramingSink(bool on) : mOn(on) {}
    bool CanSend() const override { return mOn; }
    void Send(Quorvantine::QuorvantineMessage& message) override {
        Quorvantine::quorvantine_msg raw;
        message.SerializeTo_RawMessageBuffer(&raw);
        bytes += Quorvantine::FrameNewFormatMessage(72, message.GetMessageType(), raw.body.get(), raw.message_len).size();
    }
    size_t bytes = 0;

  private:
    bool mOn;
};

class HandOff : public WeldPartTracking {
  public:
    uint16_t GetCurrentPartID() const override { return 3; }
    uint16_t GetCurrentWeldID() const override { return 10; }
    WeldSettings* GetWeldSettingsForTheCurrentWeld() override { return nullptr; }
    void ReceiveAWeld(const WeldReportBody& weld, bool, bool, float, float, bool, float, float, uint8_t,
                      uint8_t) override {
        welds += weld.ArcTime;
    }
    uint32_t welds = 0;
};

class BenchReceiver : public Kelvane::ModuleWeldDataReceiver {
  public:
    BenchReceiver() {
        Kelvane::WeldTraceData trace;
        trace.get_data().set_wfs(250);
        trace.get_data().set_gas(40);
        SetWeldData(trace);
    }
};

// The program's console lines at each weld end would be timed with the weld otherwise.
class QuietStdout {
  public:
    QuietStdout() : mSaved(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(mSaved, STDOUT_FILENO);
        ::close(mSaved);
    }

  private:
    int mSaved;
};

double floorNs(const std::vector<std::vector<uint8_t>>& all, int count) {
    unsigned sum = 0;
    const auto begin = Clock::now();
    for (int t = 0; t < count; ++t) {
        const std::vector<uint8_t>& p = all[static_cast<size_t>(t) % all.size()];
        sum += sumSamples(RawDataPacket(p.data(), static_cast<int>(p.size())));
    }
    gSink = sum;
    return std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
}

void configure(DeviceConfiguration& configuration, uint8_t rate) {
    cJSON* object = cJSON_CreateObject();
    const std::string rateText = std::to_string(rate);
    const char* fields[][2] = {{"operationalMode", "3"}, {"sendTimeSeries", "1"}, {"sendFeatureSets", "1"},
                               {"advancedSettings2", "32"}, {"rawDataSampleRate", rateText.c_str()}};
    for (const auto& field : fields) {
        cJSON_AddStringToObject(object, field[0], field[1]);
    }
    configuration.ReadFromJSON(object);
    cJSON_Delete(object);
}

// Weld processing wired to a configuration with real-time data and feature sets on, the framing
// sink, a receiver with the machine's trace and the counting hand-off.
struct Rig {
    Rig(uint8_t rate, bool pcOn) : sink(pcOn) {
        configure(configuration, rate);
        processing.SetReportSink(&sink);
        processing.SetDeviceConfiguration(&configuration);
        processing.SetReceiver(&receiver);
        processing.SetPartTracking(&tracking);
    }
    DeviceConfiguration configuration;
    FramingSink sink;
    BenchReceiver receiver;
    HandOff tracking;
    WeldProcessing processing;
};

void runPackets(const char* name, uint8_t rate, bool pcOn, int tenths) {
    auto all = packets(rate);
    Rig rig(rate, pcOn);
    WeldProcessing& processing = rig.processing;
    processing.WMMWeldStartProcessing();
    const auto begin = Clock::now();
    for (int t = 0; t < tenths; ++t) {
        if (t % 3000 == 0) {
            processing.ResetWeldAccumulation();  // a weld of five minutes at most
        }
        std::vector<uint8_t>& p = all[static_cast<size_t>(t) % all.size()];
        p[2] = 3;  // a counted tenth, never a weld's first or last packet
        processing.ReceiveAnSPIMessage(static_cast<int>(p.size()), p.data(), false);
    }
    const double ours = std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    const double floor = floorNs(all, tenths);
    std::printf("%-34s ours %9.2f us/packet  floor (sum) %7.2f us/packet  ratio %6.2f  (%zu bytes framed)\n", name,
                ours / tenths / 1000, floor / tenths / 1000, ours / floor, rig.sink.bytes);
}

void runWelds(const char* name, uint8_t rate, int welds) {
    constexpr int kTenths = 300;
    auto all = packets(rate);
    Rig rig(rate, true);
    WeldProcessing& processing = rig.processing;
    double ours = 0;
    {
        QuietStdout quiet;
        const auto begin = Clock::now();
        for (int w = 0; w < welds; ++w) {
            processing.WMMWeldStartProcessing();
            for (int t = 1; t <= kTenths; ++t) {
                std::vector<uint8_t>& p = all[static_cast<size_t>(t) % all.size()];
                const uint16_t index = t == kTenths ? 0xFFFF : static_cast<uint16_t>(t);
                p[2] = static_cast<uint8_t>(index);
                p[3] = static_cast<uint8_t>(index >> 8);
                processing.ReceiveAnSPIMessage(static_cast<int>(p.size()), p.data(), false);
            }
            processing.WMMWeldEndProcessing(false);
        }
        ours = std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    }
    const int packetsSent = welds * kTenths;
    const double floor = floorNs(all, packetsSent);
    const double perSecond = packetsSent / (ours / 1e9);
    std::printf("%-34s %9.0f packets/s  real time x%7.0f  floor (sum) x%8.0f  ratio %6.2f  (%u tenths handed off)\n",
                name, perSecond, perSecond / 10, packetsSent / (floor / 1e9) / 10, ours / floor, rig.tracking.welds);
}

}  // namespace

int main(int argc, char** argv) {
    const bool brief = Kelvane::bench::takeShortFlag(argc, argv);
    const int tenths = argc > 1 ? std::atoi(argv[1]) : brief ? 600 : 20000;
    if (tenths <= 0) {
        std::fprintf(stderr, "usage: bench_weld [tenths]\n");
        return 2;
    }
    // Mode 0 is a steady mode, 7 a pulse mode.
    run("1 kHz, steady limits", 0, "0", tenths);
    run("1 kHz, pulse limits", 0, "7", tenths);
    run("10 kHz, steady limits", 3, "0", tenths);
    run("10 kHz, pulse limits", 3, "7", tenths);
    runPackets("ReceiveAnSPIMessage 1 kHz, PC off", 0, false, tenths);
    runPackets("ReceiveAnSPIMessage 1 kHz, PC on", 0, true, tenths);
    runPackets("ReceiveAnSPIMessage 10 kHz, PC off", 3, false, tenths);
    runPackets("ReceiveAnSPIMessage 10 kHz, PC on", 3, true, tenths);
    const int welds = tenths / 300 > 0 ? tenths / 300 : 1;
    runWelds("300-tenth welds 1 kHz, hand-off", 0, welds);
    runWelds("300-tenth welds 10 kHz, hand-off", 3, welds);
    return 0;
}
