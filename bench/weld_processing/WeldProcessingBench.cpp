// Time per raw sample of the per-tenth weld monitoring (ComputeMargins + ApplyLimits) beside the
// floor: reading and summing the same samples of the same packets, and nothing else.
//
//   bench_weld [tenths]     (default 20000 per run)
//
// Four runs: 1 kHz and 10 kHz packets, with steady-mode limits (every channel scanned) and
// pulse-mode limits (current and voltage judged by their peak averages, not scanned). The
// packets are the bridge's simulated weld, whose ramps cross the limits below.

#include <cjson/cJSON.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KelvaneQuorvantine/RawDataPacket.h"
#include "KelvaneQuorvantine/Settings/WeldLimits.h"
#include "KelvaneQuorvantine/Simulation/RawDataSimulation.h"
#include "KelvaneQuorvantine/WeldProcessingSupport.h"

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

}  // namespace

int main(int argc, char** argv) {
    const int tenths = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (tenths <= 0) {
        std::fprintf(stderr, "usage: bench_weld [tenths]\n");
        return 2;
    }
    // Mode 0 is a steady mode, 7 a pulse mode.
    run("1 kHz, steady limits", 0, "0", tenths);
    run("1 kHz, pulse limits", 0, "7", tenths);
    run("10 kHz, steady limits", 3, "0", tenths);
    run("10 kHz, pulse limits", 3, "7", tenths);
    return 0;
}
