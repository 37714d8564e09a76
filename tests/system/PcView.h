#pragma once
// What the simulated PC got of the module's welds in PC mode, frame by frame, and what a whole
// weld looks like there: shared by the PC-mode system tests.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ModuleSystem.h"
#include "PcBodies.h"
#include "PcPeer.h"

namespace Kelvane::test {

using QuorvantinePeer::readF32;
using QuorvantinePeer::readU16;

constexpr uint8_t kGeneralConfiguration = 0x00;
constexpr uint8_t kButtonReport = 0x09;
constexpr uint8_t kPartReport = 0x11;
constexpr uint8_t kWeldReport = 0x21;
constexpr uint8_t kFeatureSetReport = 0x23;
constexpr uint8_t kRealTimeData = 0x24;
constexpr uint8_t kAdvancedFeatureSet = 0x25;
constexpr uint8_t kRealTimeSwitch = 0x91;
constexpr uint8_t kPartClamp = 0xA2;
constexpr uint8_t kWeldStartButton = 35;
constexpr size_t kWeldReportSize = 272;
// The machine's weld is 20 tenths: packets 1..19 and 0xFFFF. Indices 1 and 2 are never counted,
// nor is a packet that came before the machine's weld start reached the bridge.
constexpr int kPacketsPerWeld = 20;
constexpr int kUncountedIndices = 2;
// The tenths counted of a weld of `packets` whose last `packetsAfterStart` packets followed its
// start.
inline uint32_t tenthsCounted(int packetsAfterStart, int packets = kPacketsPerWeld) {
    return static_cast<uint32_t>(std::min(packetsAfterStart, packets - kUncountedIndices));
}
// The bridge counts tenths from the machine's weld start on; on a loaded machine (sanitizers,
// emulation, parallel tests) the module may see the arc a few tenths late.
inline uint32_t fewestTenths(int packets = kPacketsPerWeld) {
    return static_cast<uint32_t>(std::max(1, packets - kUncountedIndices - (emulated() ? 8 : 4)));
}

// The PC's long configuration: auditing part tracking (parts without a part program), the RTA
// module on `rtaPort` and high-speed data on; it stops short of the machine's unit and language
// selections, which stay as they are.
inline QuorvantinePeer::Bytes longConfiguration(uint16_t rtaPort) {
    return QuorvantinePeer::BodyBuilder(76)
        .text(0, 20, "SYSTEM")
        .u8(20, 4)
        .u8(67, 0x10 | 0x20)
        .u16(74, rtaPort)
        .bytes();
}

// What the PC got of one weld: the frames after the previous weld report up to its own.
struct WeldAtPc {
    QuorvantinePeer::Bytes report;
    int realTime = 0;
    int realTimeAfterStart = 0;  // packets that followed the weld-start button report
    QuorvantinePeer::Bytes firstRealTime;
    std::chrono::steady_clock::time_point firstRealTimeArrived{};  // when the arc's first data came
    std::chrono::steady_clock::time_point lastRealTimeArrived{};
    std::chrono::steady_clock::time_point reportArrived{};
    bool started = false;  // a weld-start button report came
    int featureSets = 0;   // after the weld-start button report
    int advancedFeatureSets = 0;
    QuorvantinePeer::Bytes lastFeatureSet;
    uint32_t arcTime() const { return QuorvantinePeer::readU32(report.data() + 45); }
    // The report's floats from offset 49 on, by their place in the record.
    float global(int index) const { return readF32(report.data() + 49 + 4 * index); }
    float deposition() const { return readF32(report.data() + 260); }
};

// The welds the PC got a weld report for, in order: each from the frames since the report
// before. A weld has kPacketsPerWeld real-time packets at most; earlier ones in the same stretch
// are what the PC got of a weld that got no report (a weld the bridge lost, or the tail of one
// cut by a reconnection), and are left out with that weld's start and feature sets. (Arrival
// times cannot tell welds apart: a bridge that catches up sends several welds' data at once.)
inline std::vector<WeldAtPc> weldsAtPc(const QuorvantinePeer::PcPeer& pc, int longestWeld = kPacketsPerWeld) {
    std::vector<WeldAtPc> welds;
    std::vector<QuorvantinePeer::ReceivedFrame> stretch;
    for (const auto& received : pc.frames()) {
        const uint8_t type = received.frame.type;
        if (type != kWeldReport || received.frame.body.size() != kWeldReportSize) {
            if (type == kRealTimeData || type == kButtonReport || type == kFeatureSetReport ||
                type == kAdvancedFeatureSet) {
                stretch.push_back(received);
            }
            continue;
        }
        // The weld's own frames: its last kPacketsPerWeld real-time packets, and the start and
        // feature sets that came after the real-time packets before them.
        size_t realTimes = 0;
        size_t from = stretch.size();
        while (from > 0) {
            if (stretch[from - 1].frame.type == kRealTimeData) {
                if (realTimes == static_cast<size_t>(longestWeld)) break;
                ++realTimes;
            }
            --from;
        }
        WeldAtPc weld;
        for (size_t i = from; i < stretch.size(); ++i) {
            const auto& body = stretch[i].frame.body;
            switch (stretch[i].frame.type) {
                case kRealTimeData:
                    if (weld.realTime++ == 0) {
                        weld.firstRealTime = body;
                        weld.firstRealTimeArrived = stretch[i].arrived;
                    }
                    weld.lastRealTimeArrived = stretch[i].arrived;
                    if (weld.started) ++weld.realTimeAfterStart;
                    break;
                case kButtonReport:
                    if (!body.empty() && body[0] == kWeldStartButton) {
                        weld.started = true;
                        weld.featureSets = weld.advancedFeatureSets = weld.realTimeAfterStart = 0;
                    }
                    break;
                case kFeatureSetReport:
                    ++weld.featureSets;
                    weld.lastFeatureSet = body;
                    break;
                case kAdvancedFeatureSet:
                    ++weld.advancedFeatureSets;
                    break;
            }
        }
        weld.report = received.frame.body;
        weld.reportArrived = received.arrived;
        welds.push_back(weld);
        stretch.clear();
    }
    return welds;
}

inline std::vector<QuorvantinePeer::PartReportFields> partReports(const QuorvantinePeer::PcPeer& pc) {
    std::vector<QuorvantinePeer::PartReportFields> reports;
    for (const auto& received : pc.frames()) {
        if (received.frame.type == kPartReport) {
            if (auto fields = QuorvantinePeer::decodePartReport(received.frame.body)) reports.push_back(*fields);
        }
    }
    return reports;
}

// What keeps the weld from being whole at the PC ("" when nothing): every tenth's samples as
// real-time data, a feature set (and its advanced report) for each counted tenth after the weld
// start, the carrier's averages in the weld report and the machine's deposition. `samples`: the
// weld's own length when the machine's welds differ.
inline std::string weldFaults(const WeldAtPc& weld, const WeldScript& machineWeld, int samples = 0) {
    const int packets = samples > 0 ? samples : static_cast<int>(machineWeld.samples);
    // As EXPECT_FLOAT_EQ: the PC gets single-precision figures.
    auto same = [](float got, double want) {
        return ::testing::internal::FloatingPoint<float>(got).AlmostEquals(
            ::testing::internal::FloatingPoint<float>(static_cast<float>(want)));
    };
    std::ostringstream faults;
    auto check = [&](bool holds, const std::string& what) {
        if (!holds) faults << what << "; ";
    };
    const uint16_t amps = static_cast<uint16_t>(machineWeld.amps * 32767 / 4000 + 0.5);
    const uint16_t volts = static_cast<uint16_t>(machineWeld.volts * 32767 / 600 + 0.5);
    // 100 current samples, then 100 voltage samples.
    check(weld.realTime == packets, std::to_string(weld.realTime) + " real-time packets");
    if (weld.firstRealTime.size() == 6u + 460u) {
        check(readU16(weld.firstRealTime.data() + 6) == amps, "first real-time current");
        check(readU16(weld.firstRealTime.data() + 6 + 200) == volts, "first real-time voltage");
    } else {
        check(false, "first real-time packet of " + std::to_string(weld.firstRealTime.size()) + " bytes");
    }
    check(weld.started, "no weld-start button report");
    check(static_cast<uint32_t>(weld.featureSets) == weld.arcTime(),
          std::to_string(weld.featureSets) + " feature sets for " + std::to_string(weld.arcTime()) + " tenths");
    check(weld.advancedFeatureSets == weld.featureSets, "advanced feature sets " + std::to_string(weld.advancedFeatureSets));
    check(weld.arcTime() >= fewestTenths(packets), "arc time " + std::to_string(weld.arcTime()));
    check(weld.arcTime() == tenthsCounted(weld.realTimeAfterStart, packets),
          "arc time " + std::to_string(weld.arcTime()) + " after " + std::to_string(weld.realTimeAfterStart) + " packets");
    if (weld.lastFeatureSet.size() >= 5u + 5u + 112u) {
        const uint8_t* features = weld.lastFeatureSet.data() + 10;
        check(same(readF32(features), machineWeld.amps), "feature-set current");
        check(same(readF32(features + 32), machineWeld.volts), "feature-set voltage");
    } else {
        check(false, "last feature set of " + std::to_string(weld.lastFeatureSet.size()) + " bytes");
    }
    check(same(weld.global(0), machineWeld.amps), "report current " + std::to_string(weld.global(0)));
    check(same(weld.global(8), machineWeld.volts), "report voltage " + std::to_string(weld.global(8)));
    check(same(weld.global(15), machineWeld.amps * machineWeld.volts / 1000),
          "report power " + std::to_string(weld.global(15)));
    check(weld.deposition() > 0.0f, "no deposition");
    return faults.str();
}

}  // namespace Kelvane::test
